/* Stand-ins for libtandrel-ts.so that misbehave in one chosen way each, built
 * once per FAKE_* definition (see CMakeLists.txt). The default one answers
 * every parse with a 26-word header that echoes its arguments:
 *   word 4 length, 5 time-out ms, 7 and 8 the memory limit's low and high
 *   halves, 9 the language, 10 the flag, 11 live handles, 16 1 when the
 *   source address was not null. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

#ifndef FAKE_ABI
#define FAKE_ABI 6
#endif
#ifndef FAKE_STATUS
#define FAKE_STATUS 0
#endif

static int live_handles;

EXPORT uint64_t fake_live_handles(void) { return (uint64_t)live_handles; }

EXPORT uint64_t tandrel_ts_abi(void) { return FAKE_ABI; }

EXPORT uint64_t tandrel_ts_parse(uint64_t lang, uint64_t src, uint64_t len, uint64_t flag,
                                 uint64_t timeout_ms, uint64_t memory_limit, uint64_t size_cell) {
  const char* text = (const char*)(uintptr_t)src;
#ifdef FAKE_SPIN
  for (volatile int spin = 1; spin;) {
  }
#endif
#ifdef FAKE_CRASH
  if (text != NULL && len >= 13 && memmem(text, len, "TANDREL-CRASH", 13) != NULL) raise(SIGSEGV);
#endif
#ifdef FAKE_SIZE
  uint64_t size = FAKE_SIZE;
#else
  uint64_t size = 26 * 4;
#endif
  uint32_t* words = calloc(1, size + 4);
  if (words == NULL) return 0;
  ++live_handles;
  if (size >= 104) {
    words[0] = 0x53545a51;
    words[1] = 6;
    words[2] = FAKE_STATUS;
    words[4] = (uint32_t)len;
    words[5] = (uint32_t)timeout_ms;
    words[7] = (uint32_t)memory_limit;
    words[8] = (uint32_t)(memory_limit >> 32);
    words[9] = (uint32_t)lang;
    words[10] = (uint32_t)flag;
    words[11] = (uint32_t)live_handles;
    words[16] = text != NULL;
    words[23] = 17;
    words[24] = 16;
    words[25] = 3;
  }
  *(uint64_t*)(uintptr_t)size_cell = size;
  return (uint64_t)(uintptr_t)words;
}

EXPORT uint64_t tandrel_ts_read(uint64_t handle, uint64_t dst) {
  memcpy((void*)(uintptr_t)dst, (const void*)(uintptr_t)handle, 26 * 4);
  return 0;
}

EXPORT uint64_t tandrel_ts_free(uint64_t handle) {
  free((void*)(uintptr_t)handle);
  --live_handles;
  return 0;
}

#ifndef FAKE_NO_INFO
static uint64_t put(const char* text, uint64_t n, uint64_t buf, uint64_t cap) {
  if (n <= cap) memcpy((void*)(uintptr_t)buf, text, n);
  return n;
}

EXPORT uint64_t tandrel_ts_info(uint64_t item, uint64_t buf, uint64_t cap) {
  switch (item) {
    case 0: {
#ifdef FAKE_INFO_LEN
      static char big[FAKE_INFO_LEN];
      memset(big, 'v', sizeof big);
      return put(big, sizeof big, buf, cap);
#else
      return put("fake 6.0", 8, buf, cap);
#endif
    }
    case 1: return put("class\nfunction\n\nmethod", 22, buf, cap);
    case 2: return put("class_declaration\nfunction_declaration\n", 39, buf, cap);
    case 3: return put("call\nimport\n", 12, buf, cap);
#ifdef FAKE_MISSING
    case 4: return put("kotlin: companion_object\n", 25, buf, cap);
#endif
    default: return 0;
  }
}
#endif
