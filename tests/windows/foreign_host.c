/* A host of someone else's making, in plain C: no C++ runtime and none of the
 * project's headers. It knows only what a host's developer is told: the file
 * names, the exported names (the media exports under the names the usual Windows
 * C++ compiler gives int OpenMedia(long&) and its siblings), the calling
 * convention (cdecl) and the layouts of the two host records. It loads
 * tarvik.dll and the media library it names with LoadLibraryA, binds every
 * export with GetProcAddress and calls them in the host's order with records
 * and buffers of its own, against the link library's embedded simulator.
 *
 * Usage: foreign_host.exe    (from a folder holding the DLLs and omron_clk_addr_tab,
 *                             UnitID 0 mapped, UnitID 9 not)
 * Prints one line per check and "foreign host: N passed, M failed"; exit 0 when all pass. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

/* The host's records, byte for byte as documented. */
typedef union {
  unsigned char c[6]; /* UnitID, area index, item offset (LE word), debug, values minus one */
  unsigned short i[3];
} ItemAddress;
typedef struct {
  unsigned char V[4]; /* the value: written as a LE integer, read back as an IEEE single */
  unsigned char F[4]; /* value form (64: hex, needed to write), status (0 good, 2 erroneous), -, direction (1: write) */
} ItemValue;
/* Array sizes of -1 stop the build if the union or the struct is not the documented 6 or 8 bytes. */
typedef char item_address_is_six_bytes[sizeof(ItemAddress) == 6 ? 1 : -1];
typedef char item_value_is_eight_bytes[sizeof(ItemValue) == 8 ? 1 : -1];

/* Area indexes, statuses, the hex form and the write direction as the host records hold them in
   c[1], F[1], F[0] and F[3]. */
enum { areaDm = 10, areaTimFlag = 6, statusGood = 0, statusErroneous = 2, hexForm = 64, directionOut = 1 };
/* replyCapacity equals the q_in and q_out that checkOpenDriver expects Open_yyy to report. */
enum { unitMapped = 0, unitUnmapped = 9, replyCapacity = 264 };

/* Every in and out argument is passed by pointer, and all exports are cdecl. */
typedef int(__cdecl* OpenFn)(int* media, char* name, int* q_in, int* q_out, int* q_data);
typedef int(__cdecl* CloseFn)(void);
typedef int(__cdecl* SetFn)(const ItemAddress* ia, int* max_send, int* max_rec, const ItemValue* p,
                            unsigned char* frame);
typedef int(__cdecl* CompareFn)(const ItemAddress* ia0, const ItemAddress* ia1, const unsigned int* count);
typedef int(__cdecl* CheckFn)(const ItemAddress* ia, const int* count_rec, const int* max_rec,
                              const unsigned char* rbuf);
typedef int(__cdecl* GetFn)(const ItemAddress* ia, const int* count_rec, int* q_rec, ItemValue* p,
                            const unsigned char* rbuf, int* type_cnv);
/* A C++ reference is passed as a pointer. */
typedef int(__cdecl* LifecycleFn)(long* id);
typedef int(__cdecl* TransferFn)(long* id, char* buffer, int length, int* count);

#ifdef _WIN64
/* The decorated names differ between 64- and 32-bit builds, so the set is picked at compile time;
   bindMedia takes them by index 0 to 5. */
static const char* const mediaNames[6] = {"?OpenMedia@@YAHAEAJ@Z",          "?CloseMedia@@YAHAEAJ@Z",
                                          "?StartMedia@@YAHAEAJ@Z",         "?StopMedia@@YAHAEAJ@Z",
                                          "?ReadMedia@@YAHAEAJPEADHAEAH@Z", "?WriteMedia@@YAHAEAJPEADHAEAH@Z"};
#else
static const char* const mediaNames[6] = {"?OpenMedia@@YAHAAJ@Z",        "?CloseMedia@@YAHAAJ@Z",
                                          "?StartMedia@@YAHAAJ@Z",       "?StopMedia@@YAHAAJ@Z",
                                          "?ReadMedia@@YAHAAJPADHAAH@Z", "?WriteMedia@@YAHAAJPADHAAH@Z"};
#endif
/* bindMedia fails unless the media library also exports this name. */
static const char markerName[] = "media_guid16428EE8_9A10_4363_82D5_153286869221";

static struct {
  OpenFn open;
  CloseFn close;
  SetFn set;
  CompareFn compare;
  CheckFn check;
  GetFn get;
} driver;
static struct {
  LifecycleFn open, close, start, stop;
  TransferFn read, write;
} media;
/* It starts at 5, a value OpenMedia must overwrite, so the check in main can see that it was
   written. */
static long mediaId = 5;

static int passed, failed;

/* Returns ok so that main can chain checks with || and stop at the first failure. */
static int check(int ok, const char* what) {
  printf("%s %s\n", ok ? "ok:  " : "FAIL:", what);
  if (ok) ++passed;
  else ++failed;
  return ok;
}

/* The folder of this program, with its trailing backslash. */
static void ownFolder(char* folder, DWORD size) {
  DWORD n = GetModuleFileNameA(NULL, folder, size);
  /* GetModuleFileNameA returns size when it truncates, so both failure and truncation leave an
     empty folder, and loadBeside then passes the bare file name to LoadLibraryA. */
  if (n == 0 || n >= size) n = 0;
  while (n > 0 && folder[n - 1] != '\\') --n;
  folder[n] = '\0';
}

static HMODULE loadBeside(const char* file) {
  char path[MAX_PATH + 16];
  /* ownFolder gets MAX_PATH of the MAX_PATH + 16 bytes, and strncat's bound keeps room for the
     terminator. */
  ownFolder(path, MAX_PATH);
  strncat(path, file, sizeof path - strlen(path) - 1);
  return LoadLibraryA(path);
}

/* GetProcAddress gives a FARPROC; each pointer is converted to its own type. */
#define BIND(lib, name, type) ((type)(void (*)(void))GetProcAddress((lib), (name)))

/* Returns nonzero only when all six names are found. */
static int bindDriver(HMODULE lib) {
  driver.open = BIND(lib, "Open_yyy", OpenFn);
  driver.close = BIND(lib, "Close_yyy", CloseFn);
  driver.set = BIND(lib, "Set_yyy", SetFn);
  driver.compare = BIND(lib, "zCompare_yyy", CompareFn);
  driver.check = BIND(lib, "Check_yyy", CheckFn);
  driver.get = BIND(lib, "Get_yyy", GetFn);
  return driver.open && driver.close && driver.set && driver.compare && driver.check && driver.get;
}

static int bindMedia(HMODULE lib) {
  media.open = BIND(lib, mediaNames[0], LifecycleFn);
  media.close = BIND(lib, mediaNames[1], LifecycleFn);
  media.start = BIND(lib, mediaNames[2], LifecycleFn);
  media.stop = BIND(lib, mediaNames[3], LifecycleFn);
  media.read = BIND(lib, mediaNames[4], TransferFn);
  media.write = BIND(lib, mediaNames[5], TransferFn);
  return media.open && media.close && media.start && media.stop && media.read && media.write &&
         GetProcAddress(lib, markerName) != NULL;
}

static ItemAddress item(unsigned char unit, unsigned char area, unsigned short offset, unsigned char values) {
  ItemAddress ia;
  memset(&ia, 0, sizeof ia);
  ia.c[0] = unit;
  ia.c[1] = area;
  /* Offset 300 gives c[2] = 0x2C and c[3] = 0x01. */
  ia.c[2] = (unsigned char)(offset & 0xFF); /* the offset word is little-endian */
  ia.c[3] = (unsigned char)(offset >> 8);
  ia.c[4] = 7; /* debug: only logged */
  /* values runs from 1 to 256: 1 gives 0, and 0 would wrap to 255. */
  ia.c[5] = (unsigned char)(values - 1);
  return ia;
}

static ItemValue output(unsigned short value) {
  ItemValue v;
  memset(&v, 0, sizeof v);
  v.V[0] = (unsigned char)(value & 0xFF);
  v.V[1] = (unsigned char)(value >> 8);
  v.F[0] = hexForm;
  v.F[3] = directionOut;
  return v;
}

/* The bytes are reinterpreted as a float through memcpy; after Get_yyy, V holds an IEEE single. */
static float valueOf(const ItemValue* v) {
  float f;
  memcpy(&f, v->V, sizeof f);
  return f;
}

/* One request in the host's order; what each step gave. */
typedef struct {
  /* Each int holds a return code or a count from one step of exchange(). */
  int set, maxSend, maxRec, write, sent, read, received, check, get, qRec, typeCnv;
  /* 16 bytes hold the longest frame built here, the 11-byte write. */
  unsigned char frame[16];
  unsigned char reply[replyCapacity];
} Exchange;

/* Each step runs only when the one before it returned 0, so a failing step leaves every later
   field as memset or the -77 sentinels left it. */
static Exchange exchange(const ItemAddress* ia, ItemValue* values) {
  Exchange x;
  memset(&x, 0, sizeof x);
  /* -77 marks a count that no call wrote, for instance the sent count after a failed WriteMedia. */
  x.sent = x.received = x.qRec = x.typeCnv = -77;
  x.set = driver.set(ia, &x.maxSend, &x.maxRec, values, x.frame);
  if (x.set != 0) return x;
  /* Sends max_send bytes of the frame Set_yyy built. */
  x.write = media.write(&mediaId, (char*)x.frame, x.maxSend, &x.sent);
  if (x.write != 0) return x;
  x.read = media.read(&mediaId, (char*)x.reply, x.maxRec, &x.received);
  if (x.read != 0) return x;
  /* Check_yyy sees the count ReadMedia gave, not the count that was asked for. */
  x.check = driver.check(ia, &x.received, &x.maxRec, x.reply);
  if (x.check != 0) return x;
  x.get = driver.get(ia, &x.received, &x.qRec, values, x.reply, &x.typeCnv);
  return x;
}

static int goodRead(const Exchange* x, int values) {
  /* For 3 values, max_rec is 4 + 2 * 3 = 10 and all 10 must arrive; 8 bytes are sent of a max_send
     of 9, as the write sends 10 of 11. */
  return x->set == 0 && x->maxSend == 9 && x->maxRec == 4 + 2 * values && x->write == 0 && x->sent == 8 &&
         x->read == 0 && x->received == x->maxRec && x->check == 0 && x->get == 0 && x->qRec == values &&
         x->typeCnv == 0;
}

static int allStatus(const ItemValue* v, int n, unsigned char status) {
  int k;
  for (k = 0; k < n; ++k) {
    /* F[1] is the status byte. */
    if (v[k].F[1] != status) return 0;
  }
  return 1;
}

static void checkOpenDriver(void) {
  /* -5 and "unchanged" are values Open_yyy must overwrite, so the checks can see that it wrote
     them. */
  int mediaNumber = -5, qIn = 0, qOut = 0, qData = 0;
  char name[16] = "unchanged";
  check(driver.open(&mediaNumber, name, &qIn, &qOut, &qData) == 0, "Open_yyy returns 0");
  check(mediaNumber == 1, "Open_yyy names media number 1 (media1.dll beside the program)");
  check(strcmp(name, "OMRON CLK") == 0, "Open_yyy writes the driver name OMRON CLK");
  check(qIn == 264 && qOut == 264 && qData == 128, "Open_yyy gives q_in 264, q_out 264, q_data 128");
}

static void checkCompare(int firstPass) {
  const ItemAddress a300 = item(unitMapped, areaDm, 300, 1), a301 = item(unitMapped, areaDm, 301, 1);
  const ItemAddress a302 = item(unitMapped, areaDm, 302, 1);
  const unsigned int zero = 0, one = 1;
  /* The first pass runs before Open_yyy and any Set_yyy; the second runs after a read has gone
     through Set_yyy. */
  if (firstPass) {
    check(driver.compare(&a300, &a301, &zero) == 1 && driver.compare(&a300, &a300, &zero) == 0,
          "zCompare_yyy before any Set_yyy: offset 301 joins 300 at count 0, 300 does not");
  } else {
    check(driver.compare(&a300, &a301, &one) == 1 && driver.compare(&a300, &a302, &one) == 0,
          "zCompare_yyy after Set_yyy: offset 301 joins 300 at count 1, 302 does not");
  }
}

static void checkWriteAndReadBack(void) {
  static const unsigned char readFrame[9] = {unitMapped, 0x01, 0x01, 0x82, 0x01, 0x2C, 0x00, 0x00, 0x03};
  static const unsigned char writeFrame[11] = {unitMapped, 0x01, 0x02, 0x82, 0x01, 0x2D, 0x00, 0x00, 0x01, 0x12, 0x34};
  const ItemAddress block = item(unitMapped, areaDm, 300, 3), word301 = item(unitMapped, areaDm, 301, 1);
  ItemValue before[3], after[3], out = output(0x1234);
  Exchange x;

  /* Cleared so that the statuses checked next come from Get_yyy. */
  memset(before, 0, sizeof before);
  x = exchange(&block, before);
  check(goodRead(&x, 3) && memcmp(x.frame, readFrame, sizeof readFrame) == 0,
        "a read of DM 300..302: frame 00 01 01 82 01 2c 00 00 03, 8 bytes sent, 10 received, decoded");
  check(allStatus(before, 3, statusGood), "the three values read are good");
  /* Runs here because a Set_yyy has now been called. */
  checkCompare(0);

  x = exchange(&word301, &out);
  check(x.set == 0 && x.maxSend == 11 && x.maxRec == 4 && memcmp(x.frame, writeFrame, sizeof writeFrame) == 0,
        "Set_yyy of a write of 0x1234 to DM 301: frame 00 01 02 82 01 2d 00 00 01 12 34, max_send 11, max_rec 4");
  check(x.write == 0 && x.sent == 10 && x.read == 0 && x.received == 4 && x.check == 0 && x.get == 0,
        "the write goes out (10 bytes) and its 4-byte reply is checked and decoded");
  /* Get_yyy leaves the write's value form at 0. */
  check(out.F[1] == statusGood && out.F[0] == 0 && x.typeCnv == 0, "the write's status is good, its value form 0");

  memcpy(after, before, sizeof after);
  x = exchange(&block, after);
  check(goodRead(&x, 3) && allStatus(after, 3, statusGood), "the block is read again, good");
  /* 0x1234 is 4660. */
  check(valueOf(&after[1]) == 4660.0f, "DM 301 reads back 4660 (0x1234) as an IEEE single");
  /* Unchanged neighbours show that the write touched DM 301 alone. */
  check(valueOf(&after[0]) == valueOf(&before[0]) && valueOf(&after[2]) == valueOf(&before[2]),
        "DM 300 and DM 302 keep their values");
}

/* Nothing wrong is shown good. */
static void checkFailures(void) {
  /* Offset 40000 lies beyond DM's end, and UnitID 9 has no table entry. */
  const ItemAddress beyond = item(unitMapped, areaDm, 40000, 1), unmapped = item(unitUnmapped, areaDm, 10, 1);
  const ItemAddress flag = item(unitMapped, areaTimFlag, 3, 1);
  ItemValue out = output(1), in, notHex = output(1);
  Exchange x;
  int shortCount = 5, maxRec = 10;

  x = exchange(&beyond, &out);
  /* The write's exchange completes, and only the status reports the error. */
  check(x.read == 0 && x.check == 0 && x.get == 0 && out.F[1] == statusErroneous,
        "a write beyond DM's end: its end-code reply gives status 2");
  memset(&in, 0, sizeof in);
  /* The status starts good, so only the return codes can show that the read failed. */
  in.F[1] = statusGood;
  x = exchange(&beyond, &in);
  /* For one value the read asks for 4 + 2 = 6 bytes and only 4 come. */
  check(x.read == -1 && x.received == 0, "a read beyond DM's end: the 4-byte end-code reply is not the 6 asked for, "
                                         "ReadMedia fails with count 0");
  /* Passes the 0 received and the max_rec of 6 left by the failed read. */
  check(driver.check(&beyond, &x.received, &x.maxRec, x.reply) == -1, "... and Check_yyy refuses 0 bytes");

  x = exchange(&unmapped, &in);
  /* Set_yyy accepts the address; WriteMedia refuses it and leaves sent at -77. */
  check(x.set == 0 && x.write == -1 && x.sent == -77, "a UnitID without a table entry: WriteMedia fails, count untouched");

  /* Without the hex form Set_yyy must refuse the write. */
  notHex.F[0] = 0;
  x = exchange(&flag, &notHex);
  check(x.set == -1, "a write whose value form is not hex: Set_yyy refuses it");

  /* x.reply is all zero here, because Set_yyy failed and exchange() never read a reply. */
  check(driver.check(&beyond, &shortCount, &maxRec, x.reply) == -1, "Check_yyy refuses 5 bytes of 10");
}

int main(void) {
  HMODULE tarvik, mediaLib;
  int mediaNumber = -1, qIn, qOut, qData;
  char name[16], mediaFile[16];

  tarvik = loadBeside("tarvik.dll");
  /* || stops at the first failure, so binding is not tried when the load failed. */
  if (!check(tarvik != NULL, "LoadLibraryA loads tarvik.dll") ||
      !check(bindDriver(tarvik), "GetProcAddress finds the six driver exports by name"))
    return 1;
  /* Runs before Open_yyy and before any Set_yyy. */
  checkCompare(1);
  checkOpenDriver();
  /* A second Open_yyy, into locals, gives main the media number that names the library file. */
  driver.open(&mediaNumber, name, &qIn, &qOut, &qData);
  sprintf(mediaFile, "media%d.dll", mediaNumber);
  mediaLib = loadBeside(mediaFile);
  if (!check(mediaLib != NULL, "LoadLibraryA loads the media library Open_yyy named") ||
      !check(bindMedia(mediaLib), "GetProcAddress finds the six decorated media exports and the marker"))
    return 1;

  check(media.open(&mediaId) == 0 && mediaId == 0x16428EE8, "OpenMedia writes the media id 0x16428EE8");
  /* The exchanges that follow need the session, so a failed start ends the run. */
  if (!check(media.start(&mediaId) == 0, "StartMedia opens the session")) return 1;
  checkWriteAndReadBack();
  checkFailures();
  check(media.stop(&mediaId) == 0, "StopMedia closes the session");
  check(media.close(&mediaId) == 0, "CloseMedia returns 0");
  check(driver.close() == 0, "Close_yyy returns 0");
  /* && frees tarvik.dll only when the media library was freed. */
  check(FreeLibrary(mediaLib) && FreeLibrary(tarvik), "both libraries unload");

  printf("foreign host: %d passed, %d failed\n", passed, failed);
  /* Exit code 0 only when no check failed. */
  return failed == 0 ? 0 : 1;
}
