#pragma once
// The Radio Browser country list: fetched once per process by a background
// job, read-only afterwards. The radio dialog fills its country box from it.
//
// Threads: StartCountryListLoad, CountriesLoaded and Countries are GUI
// thread calls; the job writes the list and then sets the loaded flag with
// release order, so a reader that sees the flag sees the whole list.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "radio/station_directory.h"

namespace tl {

// When the list is neither loaded nor loading, starts the job. When it
// ends (also after a failed fetch: the list is then empty and is not asked
// for again), WMU_COUNTRIES_LOADED goes to the radio dialog if it is open.
void StartCountryListLoad(const DirectoryHosts& hosts);

bool CountriesLoaded();
bool CountriesLoading();
// The names, most stations first. Empty until loaded.
const std::vector<std::string>& Countries();

// Bounds of the list: the directory knows about 250 countries, so the first
// 1000 names are kept and the rest of an answer is ignored; a name longer
// than 100 bytes is no country's and is skipped. The box then fills at once.
inline constexpr size_t kMaxCountries = 1000;
inline constexpr size_t kMaxCountryNameBytes = 100;

// The names of a countries answer (objects with a "name"), in its order,
// within the bounds above; linear in the answer.
std::vector<std::string> ParseCountryList(std::string_view body);

// Tests: back to "not requested" (only when no load is running).
void ResetCountryList();

}  // namespace tl
