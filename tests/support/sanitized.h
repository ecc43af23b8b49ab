#pragma once
// Whether this program is built with AddressSanitizer. Its allocator keeps freed blocks in
// quarantine and must see every malloc, and the program runs several times slower: checks of
// memory reuse, allocator hooks and time budgets made for the plain build cannot hold there.
#if defined(__SANITIZE_ADDRESS__)
#define VESKO_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESKO_ADDRESS_SANITIZED 1
#endif
#endif
#ifndef VESKO_ADDRESS_SANITIZED
#define VESKO_ADDRESS_SANITIZED 0
#endif
