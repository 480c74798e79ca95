#pragma once

// Whether a process can run under an address-space limit (a memory bound checked from outside, as `ulimit
// -v` sets it): AddressSanitizer's shadow memory takes terabytes of address space, so a sanitized build
// cannot.

namespace kestrel::testing {

inline constexpr bool kAddressSpaceLimitsWork =
#if defined(__SANITIZE_ADDRESS__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

}  // namespace kestrel::testing
