// Compiled only to read names off the object: it refers to every export of the
// media library, so that the object lists each under the name its compiler
// gives the declaration in interface/quellon.h.
#include "interface/quellon.h"

extern void* const mediaExportsReferenced[];
void* const mediaExportsReferenced[] = {
    reinterpret_cast<void*>(&OpenMedia),  reinterpret_cast<void*>(&CloseMedia),
    reinterpret_cast<void*>(&StartMedia), reinterpret_cast<void*>(&StopMedia),
    reinterpret_cast<void*>(&ReadMedia),  reinterpret_cast<void*>(&WriteMedia),
    reinterpret_cast<void*>(&media_guid16428EE8_9A10_4363_82D5_153286869221),
};
