/*
 * Keeps one process-wide list of Radio Browser countries, most stations first.
 * StartCountryListLoad sets the loading flag and starts a job that parses the answer into the
 * shared state, publishes it through the loaded flag, and then posts WMU_COUNTRIES_LOADED to the
 * radio dialog if it exists. Countries returns the names only once that flag is seen.
 */
#include "radio/country_list.h"

#include <atomic>

#include "core/host.h"
#include "core/messages.h"
#include "net/background.h"
#include "net/http_get.h"
#include "net/text_scan.h"
#include "radio/radio_dialog_model.h"

namespace tl {

namespace {

struct CountryState {
    std::vector<std::string> names;  // written by the job before `loaded`, read-only after
    std::atomic<bool> loaded{false};
    std::atomic<bool> loading{false};
};

// Never destroyed: a job still running while the program's static objects
// go away must find it.
CountryState& State() {
    static CountryState* state = new CountryState;
    return *state;
}

}  // namespace

std::vector<std::string> ParseCountryList(std::string_view body) {
    std::vector<std::string> names;
    // Names are taken in answer order. An object with no name or an over-long name is skipped, and
    // the loop stops once kMaxCountries names are kept.
    for (std::string_view object : JsonObjects(body)) {
        if (names.size() >= kMaxCountries) break;
        std::string name = JsonStringValue(object, "name");
        if (!name.empty() && name.size() <= kMaxCountryNameBytes) names.push_back(std::move(name));
    }
    return names;
}

void StartCountryListLoad(const DirectoryHosts& hosts) {
    CountryState& state = State();
    // A finished or running load is not started again. A failed fetch leaves an empty list marked
    // loaded, so it is not asked for again until ResetCountryList.
    if (state.loaded.load(std::memory_order_acquire) || state.loading.load()) return;
    state.loading.store(true);
    const std::string url = DirectoryBaseUrl(hosts.radioBrowser, "https") +
                            "/json/countries?hidebroken=true&order=stationcount&reverse=true";
    RunInBackground([url]() -> std::function<void()> {
        CountryState& s = State();
        s.names = ParseCountryList(HttpGetText(url));
        s.loaded.store(true, std::memory_order_release);
        s.loading.store(false);
        return [] {
            WindowHost* host = Host();
            if (host && host->DialogExists(kRadioDialogId)) host->PostToDialog(kRadioDialogId, WMU_COUNTRIES_LOADED);
        };
    });
}

bool CountriesLoaded() { return State().loaded.load(std::memory_order_acquire); }

bool CountriesLoading() { return State().loading.load(); }

const std::vector<std::string>& Countries() {
    static const std::vector<std::string> none;
    // Before the load finishes, callers get a static empty list rather than the vector the job is
    // still writing.
    return CountriesLoaded() ? State().names : none;
}

void ResetCountryList() {
    CountryState& state = State();
    if (state.loading.load()) return;
    state.loaded.store(false);
    state.names.clear();
}

}  // namespace tl
