/* Tells what a running Windows process holds, as Windows counts it: its open
 * handles and its memory. The soak asks it about the host while the host runs.
 * The handles are counted in the system's handle table: GetProcessHandleCount
 * answers 0 under Wine.
 *
 * Usage: process_probe.exe NAME   (the executable's file name, e.g. clkhost.exe)
 * Prints "handles=N working_set_kb=N pagefile_kb=N" for the first process of
 * that name; exit 1 when there is none or it cannot be asked. */
#include <windows.h>

#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <tlhelp32.h>

/* The system's handle table, one entry per open handle of any process. */
typedef struct {
  PVOID object;
  ULONG_PTR processId;
  ULONG_PTR handle;
  ULONG access;
  USHORT creatorBackTrace;
  USHORT objectType;
  ULONG attributes;
  ULONG reserved;
} HandleEntry;
typedef struct {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
} HandleTable;
typedef LONG(NTAPI* QuerySystemFn)(ULONG what, PVOID buffer, ULONG size, PULONG needed);
enum { systemExtendedHandleInformation = 64 };
static const LONG infoLengthMismatch = (LONG)0xC0000004L;

/* The number of handles the process holds, or -1 when the table cannot be read. */
static long handlesOf(DWORD pid) {
  QuerySystemFn query =
      (QuerySystemFn)(void (*)(void))GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
  ULONG size = 1 << 16, needed = 0;
  HandleTable* table = NULL;
  LONG status = infoLengthMismatch;
  long count = 0;
  ULONG_PTR k;
  while (query != NULL && status == infoLengthMismatch && size <= (1u << 28)) {
    free(table);
    size *= 2;
    table = (HandleTable*)malloc(size);
    if (table == NULL) return -1;
    status = query(systemExtendedHandleInformation, table, size, &needed);
  }
  if (query == NULL || status != 0) count = -1;
  for (k = 0; count >= 0 && k < table->count; ++k) {
    if (table->entries[k].processId == pid) ++count;
  }
  free(table);
  return count;
}

static DWORD processNamed(const char* name) {
  PROCESSENTRY32 entry;
  DWORD pid = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  entry.dwSize = sizeof entry;
  if (Process32First(snapshot, &entry)) {
    do {
      if (lstrcmpiA(entry.szExeFile, name) == 0) pid = entry.th32ProcessID;
    } while (pid == 0 && Process32Next(snapshot, &entry));
  }
  CloseHandle(snapshot);
  return pid;
}

int main(int argc, char** argv) {
  DWORD pid;
  long handles;
  HANDLE process;
  PROCESS_MEMORY_COUNTERS memory;
  int ok;
  if (argc != 2) {
    fprintf(stderr, "usage: process_probe.exe NAME\n");
    return 2;
  }
  pid = processNamed(argv[1]);
  if (pid == 0) {
    fprintf(stderr, "process_probe: no process named %s\n", argv[1]);
    return 1;
  }
  handles = handlesOf(pid);
  process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (process == NULL) {
    fprintf(stderr, "process_probe: cannot open %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  memory.cb = sizeof memory;
  ok = handles >= 0 && GetProcessMemoryInfo(process, &memory, sizeof memory);
  CloseHandle(process);
  if (!ok) {
    fprintf(stderr, "process_probe: cannot ask %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  printf("handles=%ld working_set_kb=%lu pagefile_kb=%lu\n", handles, (unsigned long)(memory.WorkingSetSize / 1024),
         (unsigned long)(memory.PagefileUsage / 1024));
  return 0;
}
