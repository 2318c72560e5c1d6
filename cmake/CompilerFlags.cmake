include(CheckCXXCompilerFlag)

add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
if(TARVIK_WERROR)
  add_compile_options(-Werror)
endif()

# On Linux an unloaded library must really leave the process, so that a reload
# starts a fresh log; GNU unique symbols would pin it.
check_cxx_compiler_flag(-fno-gnu-unique TARVIK_HAVE_NO_GNU_UNIQUE)
if(TARVIK_HAVE_NO_GNU_UNIQUE AND NOT WIN32)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
endif()

if(TARVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Coverage for the fuzz targets in every library they link; the targets alone
# link the fuzzer's runtime. Only clang has it, and only with the sanitizers
# is there a runtime for the coverage hooks in the other programs.
if(TARVIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT TARVIK_SANITIZE)
    message(FATAL_ERROR "TARVIK_FUZZ needs clang++ and TARVIK_SANITIZE=ON")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# 32-bit Linux: file sizes, inode numbers and times in 64 bits, or readdir and
# stat fail with EOVERFLOW on a modern file system and time runs out in 2038.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
endif()

if(WIN32)
  # Each DLL carries its own runtime so that it needs only Windows system DLLs.
  add_link_options(-static-libgcc -static-libstdc++ -static)
endif()
