# The link library's entry points by ordinal, stated once: our stand-in exports
# them all (clk_lib.dll's .def), and the media library imports the first five
# by ordinal alone, as the vendor's library is bound (its import library's .def).
# Each row: name, ordinal, the bytes of its arguments (the 32-bit __stdcall
# name carries them: ClkOpen@8), and whether the media library imports it.
set(TARVIK_CLK_ORDINALS
  "ClkOpen 1 8 imported"
  "ClkClose 2 4 imported"
  "ClkSendMessage 3 16 imported"
  "ClkReceiveMessage 4 20 imported"
  "ClkLastError 12 4 imported"
  "ClkReadDiagnostics 100 4 own"
  "ClkReadEndpointDiagnostics 101 8 own")

# tarvik_clk_def_files(<dir>): writes <dir>/clk_lib.def (the exports) and
# <dir>/clk_import.def (the media library's imports) for this build's target.
function(tarvik_clk_def_files dir)
  set(exports "; The link library's entry points by ordinal (cmake/ClkLibOrdinals.cmake).\nLIBRARY clk_lib.dll\nEXPORTS\n")
  set(imports "; The link library's entry points the media library imports, by ordinal alone (cmake/ClkLibOrdinals.cmake).\nEXPORTS\n")
  foreach(row IN LISTS TARVIK_CLK_ORDINALS)
    string(REPLACE " " ";" row "${row}")
    list(GET row 0 name)
    list(GET row 1 ordinal)
    list(GET row 2 bytes)
    list(GET row 3 use)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      string(APPEND exports "  ${name} = ${name}@${bytes} @${ordinal}\n")
      set(importName "${name}@${bytes}")
    else()
      string(APPEND exports "  ${name} @${ordinal}\n")
      set(importName "${name}")
    endif()
    if(use STREQUAL "imported")
      string(APPEND imports "  ${importName} @${ordinal} NONAME\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT "${dir}/clk_lib.def" CONTENT "${exports}" @ONLY)
  file(CONFIGURE OUTPUT "${dir}/clk_import.def" CONTENT "${imports}" @ONLY)
endfunction()
