# What the northbound side (north/) needs, found for the target: libmosquitto,
# protobuf-c and protoc-c for Sparkplug B over MQTT, SQLite for its store of
# values that could not go out; HTTP needs none.
# Each side is built when its libraries are found, else one configure message
# says what is left out and clkhost says so when asked for it. Libraries are
# looked up under the toolchain's root, so a cross-build never takes the
# build machine's.
#   TARVIK_NORTH_MQTT  ON when the MQTT side is built
#   TARVIK_NORTH_HTTP  ON when the HTTP side is built

find_path(TARVIK_MOSQUITTO_INCLUDE mosquitto.h)
find_library(TARVIK_MOSQUITTO_LIBRARY mosquitto)
find_path(TARVIK_PROTOBUF_C_INCLUDE protobuf-c/protobuf-c.h)
find_library(TARVIK_PROTOBUF_C_LIBRARY protobuf-c)
find_program(TARVIK_PROTOC_C protoc-c)
find_path(TARVIK_SQLITE_INCLUDE sqlite3.h)
find_library(TARVIK_SQLITE_LIBRARY sqlite3)

set(TARVIK_NORTH_MQTT OFF)
set(TARVIK_NORTH_HTTP OFF)
set(tarvik_north_left_out "")

if(TARVIK_MOSQUITTO_INCLUDE AND TARVIK_MOSQUITTO_LIBRARY AND TARVIK_PROTOBUF_C_INCLUDE AND TARVIK_PROTOBUF_C_LIBRARY
   AND TARVIK_PROTOC_C AND TARVIK_SQLITE_INCLUDE AND TARVIK_SQLITE_LIBRARY)
  set(TARVIK_NORTH_MQTT ON)
  add_library(tarvik::mosquitto UNKNOWN IMPORTED)
  set_target_properties(tarvik::mosquitto PROPERTIES IMPORTED_LOCATION "${TARVIK_MOSQUITTO_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${TARVIK_MOSQUITTO_INCLUDE}")
  add_library(tarvik::protobuf_c UNKNOWN IMPORTED)
  set_target_properties(tarvik::protobuf_c PROPERTIES IMPORTED_LOCATION "${TARVIK_PROTOBUF_C_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${TARVIK_PROTOBUF_C_INCLUDE}")
  add_library(tarvik::sqlite UNKNOWN IMPORTED)
  set_target_properties(tarvik::sqlite PROPERTIES IMPORTED_LOCATION "${TARVIK_SQLITE_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${TARVIK_SQLITE_INCLUDE}")
else()
  list(APPEND tarvik_north_left_out "MQTT (needs libmosquitto, protobuf-c, protoc-c and SQLite: Debian libmosquitto-dev, libprotobuf-c-dev, protobuf-c-compiler, libsqlite3-dev)")
endif()

# The HTTP side is our own small server on the platform's sockets (north/http_server.cpp),
# POSIX or Winsock: no library to find, built everywhere.
set(TARVIK_NORTH_HTTP ON)

if(tarvik_north_left_out)
  list(JOIN tarvik_north_left_out " and " tarvik_north_left_out)
  message(NOTICE "tarvik: clkhost is built without ${tarvik_north_left_out}.")
endif()
