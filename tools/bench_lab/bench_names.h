// The names the benchmark lab draws its patients, doctors and locations from.
#pragma once

#include <span>

namespace zelko::bench_lab {

struct LocationName {
  const char* code;  // at most 8 characters
  const char* name;
};

std::span<const char* const> family_names();
std::span<const char* const> male_given_names();
std::span<const char* const> female_given_names();
std::span<const LocationName> location_names();

}  // namespace zelko::bench_lab
