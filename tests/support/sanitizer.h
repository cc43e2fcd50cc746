// TV_UNDER_ASAN / TV_UNDER_SANITIZER: set when the tests are built with the address (or thread)
// sanitizer, whichever compiler built them (g++ defines __SANITIZE_ADDRESS__, clang answers
// __has_feature). Memory and address-space bounds are not checked there: the shadow memory and
// the quarantine of freed blocks have their own cost.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TV_UNDER_ASAN 1
#endif
#endif

#if defined(TV_UNDER_ASAN) || defined(__SANITIZE_THREAD__)
#define TV_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TV_UNDER_SANITIZER 1
#endif
#endif
