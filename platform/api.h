// Linkage and layout helpers shared by every platform header.
// The module calls the host through plain C functions; the host exports them with default
// visibility so that a module loaded with dlopen binds to them.
#pragma once

#include <cstddef>
#include <cstdint>

#define ZELKO_API extern "C" __attribute__((visibility("default")))

// Compile-time checks of fixed record layouts.
#define ZELKO_CHECK_SIZE(type, size) static_assert(sizeof(type) == (size), #type " size")
#define ZELKO_CHECK_OFFSET(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "." #field " offset")
// Records with pointer fields keep the 32-bit offsets on 32-bit hosts and only their order on
// wider ones.
#define ZELKO_CHECK_OFFSET32(type, field, offset) \
  static_assert(sizeof(void*) != 4 || offsetof(type, field) == (offset), #type "." #field)
#define ZELKO_CHECK_ORDER(type, before, after) \
  static_assert(offsetof(type, before) < offsetof(type, after), #type " field order")
