#pragma once
// The database: resume positions, bookmarks, radio favourites, podcast
// subscriptions, scheduled events and the song history, in one SQLite file
// (Tunelark.db). One connection, GUI thread only.
//
// Every operation is quiet: when the database is not open, or a statement
// fails, it returns its empty value (-1 for ids, 0 for positions, an empty
// list, false). Callers whose write the user asked for say that it failed
// (DbWriteFailedText). Another program holding the file's write lock makes
// a statement wait at most kBusyTimeoutMs: the GUI thread never freezes on
// it. Texts are UTF-8; times are Unix seconds (UTC). The file is created
// readable by its owner only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tl {

struct Bookmark {
    int id = 0;
    std::string path;
    double position = 0.0;      // seconds
    std::int64_t created = 0;
    std::string display;        // filled by the bookmarks dialog, empty here
};

struct RadioFavorite {
    int id = 0;
    std::string name;
    std::string url;
    std::int64_t created = 0;
    int sortOrder = 0;          // 0: no order saved; else 1..n
};

struct PodcastSubscription {
    int id = 0;
    std::string name;
    std::string feedUrl;
    std::string imageUrl;
    std::int64_t lastUpdated = 0;
    int sortOrder = 0;
};

// Scheduled times the player accepts: 1970 to the end of 9999 (UTC). A
// stored time outside them is never due (a damaged or hostile database).
inline constexpr std::int64_t kEarliestEventTime = 0;
inline constexpr std::int64_t kLatestEventTime = 253402300799;

struct ScheduledEvent {
    int id = 0;
    std::string name;
    int action = 0;             // 0 Play, 1 Record, 2 Play+Record
    int sourceType = 0;         // 0 File, 1 Radio
    std::string sourcePath;
    int radioStationId = 0;
    std::int64_t scheduledTime = 0;
    int repeatType = 0;         // 0 Once, 1 Daily, 2 Weekly, 3 Weekdays, 4 Weekends, 5 Monthly
    bool enabled = true;
    std::int64_t lastRun = 0;
    int duration = 0;           // minutes, 0 = no automatic end
    int stopAction = 0;         // 0 playback and recording, 1 playback, 2 recording
    std::string display;        // filled by the scheduler, empty here
};

struct SongHistoryEntry {
    int id = 0;
    std::string title;
    std::int64_t timestamp = 0;
};

inline constexpr int kSongHistoryLimit = 100;
// How long a statement waits for another connection's lock (GUI thread).
inline constexpr int kBusyTimeoutMs = 250;
// Longest title kept, in characters.
inline constexpr std::size_t kSongTitleMaxChars = 1000;

// $XDG_DATA_HOME/Tunelark/Tunelark.db for an installed copy (installed.txt
// beside the executable; the folder is created), else beside the executable.
std::string ResolveDatabasePath();
// The same rule for given folders (no folder is created).
std::string DatabasePathFor(const std::string& exeDir, const std::string& dataHome,
                            bool installed);

// Opens (creating when missing) the database at ResolveDatabasePath() and
// brings its schema up to date. True when already open. False when the file
// cannot be opened or is not a database: the program then runs without
// persistence.
bool OpenDatabase();
// The same at a given path (tests, tools).
bool OpenDatabaseAt(const std::string& path);
void CloseDatabase();
bool IsDatabaseOpen();

// Why the last statement failed.
enum class DbFailure { None, NotOpen, Busy, Other };
DbFailure LastDbFailure();
// "Could not save the bookmark: the database is busy." for `what` =
// "save the bookmark", with the reason of LastDbFailure().
std::string DbWriteFailedText(const std::string& what);

// Resume positions.
double LoadPosition(const std::string& path);
void StorePosition(const std::string& path, double seconds);

// Bookmarks, newest first.
int AddBookmark(const std::string& path, double seconds);
bool DeleteBookmark(int id);
std::vector<Bookmark> ListBookmarks();

// Radio favourites: by saved order, then by name ignoring case.
int AddRadioFavorite(const std::string& name, const std::string& url);
bool DeleteRadioFavorite(int id);
bool RenameRadioFavorite(int id, const std::string& name, const std::string& url);
std::vector<RadioFavorite> ListRadioFavorites();
// Numbers the given rows 1..n in list order.
bool SaveRadioOrder(const std::vector<RadioFavorite>& list);
void ResetRadioOrder();

// Podcast subscriptions; AddPodcast gives -1 for a feed already subscribed.
int AddPodcast(const std::string& name, const std::string& feedUrl, const std::string& imageUrl);
bool DeletePodcast(int id);
bool TouchPodcast(int id);
// False when the row is gone or another subscription has that URL.
bool SetPodcastFeedUrl(int id, const std::string& feedUrl);
std::vector<PodcastSubscription> ListPodcasts();
bool SavePodcastOrder(const std::vector<PodcastSubscription>& list);
void ResetPodcastOrder();

// Scheduled events. Add and Update take name, action, sourceType,
// sourcePath, radioStationId, scheduledTime, repeatType, enabled, duration
// and stopAction from the record (Add starts with lastRun 0).
int AddScheduledEvent(const ScheduledEvent& e);
bool UpdateScheduledEvent(int id, const ScheduledEvent& e);
bool DeleteScheduledEvent(int id);
bool SetEventEnabled(int id, bool on);
bool SetEventLastRun(int id, std::int64_t t);
bool SetEventTime(int id, std::int64_t t);
std::vector<ScheduledEvent> ListScheduledEvents();
// Enabled events due at now that have not run since their time.
std::vector<ScheduledEvent> DueScheduledEvents(std::int64_t now);
std::vector<ScheduledEvent> DueScheduledEvents();

// Song history: the newest kSongHistoryLimit titles, never the same title
// twice in a row. A title is stored as one line of valid UTF-8 (outside
// text that is not UTF-8 is read as Windows-1252, control characters become
// blanks) of at most kSongTitleMaxChars characters.
void AddSongHistory(const std::string& title);
std::vector<SongHistoryEntry> ListSongHistory();
void ClearSongHistory();

}  // namespace tl
