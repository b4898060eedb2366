/*
 * Keeps one SQLite connection in a file-scope handle and runs every query through a statement
 * wrapper that binds parameters in order and records each result code. Until OpenDatabaseAt
 * succeeds, each statement records SQLITE_CANTOPEN, binds and steps do nothing, and the caller
 * returns its empty value. LastDbFailure and DbWriteFailedText turn the code left by the last
 * statement into a reason, so they must be asked right after the failing call. Reordering writes
 * run in one transaction, and the song history is trimmed after each insert.
 */
#include "db/database.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include <sqlite3.h>

#include "db/song_history_list.h"
#include "platform/paths/paths.h"
#include "text/outside_text.h"

namespace tl {
namespace {

// These deleters let unique_ptr close the connection and finalize statements on every return path,
// including the early returns in OpenDatabaseAt.
struct CloseDb {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct FinalizeStmt {
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

// The one connection (GUI thread).
DbPtr g_db;
// Every prepare, step and Exec overwrites this through Note, so it describes only the most recent
// call.
int g_lastCode = SQLITE_OK;  // result of the last statement (GUI thread)

// Notes a statement's result: busy and locked mean another program holds
// the file.
int Note(int code) {
    // ROW and DONE are successes; folding them into SQLITE_OK lets LastDbFailure report None after
    // a query that returned rows.
    if (code == SQLITE_ROW || code == SQLITE_DONE) code = SQLITE_OK;
    g_lastCode = code;
    return code;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Runs first and alone because OpenDatabaseAt treats its failure as an unusable file; the results
// of the remaining statements are ignored.
const char* const kSchemaFirst =
    "CREATE TABLE IF NOT EXISTS file_positions (  path TEXT PRIMARY KEY,  position REAL,  last_updated INTEGER);";
// An ALTER fails when its column already exists, which is expected on a current file, so failures
// in this list do not stop the open.
const char* const kSchemaRest[] = {
    "CREATE TABLE IF NOT EXISTS bookmarks (  id INTEGER PRIMARY KEY AUTOINCREMENT,  path TEXT NOT NULL,  position REAL NOT NULL,  created INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS radio_favorites (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  url TEXT NOT NULL,  created INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS podcast_subscriptions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  feed_url TEXT NOT NULL UNIQUE,  image_url TEXT,  last_updated INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS scheduled_events (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  action INTEGER NOT NULL,  source_type INTEGER NOT NULL,  source_path TEXT NOT NULL,  radio_station_id INTEGER DEFAULT 0,  scheduled_time INTEGER NOT NULL,  repeat_type INTEGER DEFAULT 0,  enabled INTEGER DEFAULT 1,  last_run INTEGER DEFAULT 0,  duration INTEGER DEFAULT 0,  stop_action INTEGER DEFAULT 0);",
    // Upgrades of older files; each fails harmlessly when the column exists.
    "ALTER TABLE scheduled_events ADD COLUMN duration INTEGER DEFAULT 0;",
    "ALTER TABLE scheduled_events ADD COLUMN stop_action INTEGER DEFAULT 0;",
    "ALTER TABLE radio_favorites ADD COLUMN sort_order INTEGER DEFAULT 0;",
    "ALTER TABLE podcast_subscriptions ADD COLUMN sort_order INTEGER DEFAULT 0;",
    "CREATE TABLE IF NOT EXISTS song_history (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, timestamp INTEGER NOT NULL);",
};

// The column order fixes the indexes ReadEvents uses (id at 0 through stop_action at 11). Callers
// append a WHERE or ORDER BY clause, which is why the text ends in a space.
const char* const kEventColumns =
    "SELECT id, name, action, source_type, source_path, radio_station_id, scheduled_time, repeat_type, enabled, "
    "last_run, duration, stop_action FROM scheduled_events ";

// A prepared statement with positional binding; empty when not open or the
// statement does not prepare.
class Statement {
public:
    // Without a connection nothing is prepared and the code becomes CANTOPEN, so every bind and
    // step on this object does nothing.
    explicit Statement(const char* sql) {
        if (!g_db) {
            g_lastCode = SQLITE_CANTOPEN;
            return;
        }
        sqlite3_stmt* s = nullptr;
        // The prepare's code passes through Note, so a syntax or schema error is what
        // LastDbFailure reports; the handle is kept only on success.
        if (Note(sqlite3_prepare_v2(g_db.get(), sql, -1, &s, nullptr)) == SQLITE_OK) stmt_.reset(s);
        else sqlite3_finalize(s);
    }
    explicit operator bool() const { return stmt_ != nullptr; }
    // Bytes that are not valid UTF-8 (a file name in another encoding) are
    // kept as they are, as a BLOB: the database never holds invalid text,
    // and the same bytes still find the same row.
    Statement& Text(const std::string& v) {
        if (!stmt_) return *this;
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so v may be destroyed before Step runs.
        if (tl::text::IsValidUtf8(v))
            sqlite3_bind_text(stmt_.get(), ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_blob(stmt_.get(), ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Int(std::int64_t v) {
        if (stmt_) sqlite3_bind_int64(stmt_.get(), ++n_, v);
        return *this;
    }
    Statement& Real(double v) {
        if (stmt_) sqlite3_bind_double(stmt_.get(), ++n_, v);
        return *this;
    }
    // Returns the raw code (ROW, DONE or an error) for the caller's loop while Note stores the
    // folded one. An empty statement returns SQLITE_MISUSE and leaves g_lastCode as the
    // constructor set it.
    int Step() {
        if (!stmt_) return SQLITE_MISUSE;
        const int rc = sqlite3_step(stmt_.get());
        Note(rc);
        return rc;
    }
    // A constraint violation, such as a duplicate feed_url, ends in an error code rather than
    // DONE, so this gives false.
    bool Done() { return Step() == SQLITE_DONE; }
    // Rewinds the statement and unbinds its parameters so numbering restarts at 1, which lets
    // SaveOrder run one prepared UPDATE per row.
    void Reset() {
        if (!stmt_) return;
        sqlite3_reset(stmt_.get());
        sqlite3_clear_bindings(stmt_.get());
        n_ = 0;
    }
    // A NULL column gives a null pointer and so an empty string. The length comes from
    // sqlite3_column_bytes, read after the text call, so bytes after an embedded zero are kept.
    std::string ColText(int i) const {
        const unsigned char* t = sqlite3_column_text(stmt_.get(), i);
        if (!t) return {};
        return std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), i)));
    }
    std::int64_t ColInt(int i) const { return sqlite3_column_int64(stmt_.get(), i); }
    double ColReal(int i) const { return sqlite3_column_double(stmt_.get(), i); }

private:
    StmtPtr stmt_;
    // The 1-based SQLite parameter index last bound; each Text, Int or Real takes the next one, so
    // the bind calls must follow the order of the ? marks.
    int n_ = 0;
};

// An insert gives the new row id, else -1.
int InsertId(Statement& s) {
    // Gives -1 when the statement did not prepare or did not finish, for example on a UNIQUE
    // conflict; otherwise gives the connection's last inserted rowid, narrowed to int.
    if (!s || !s.Done()) return -1;
    return static_cast<int>(sqlite3_last_insert_rowid(g_db.get()));
}

bool Exec(const char* sql) {
    if (!g_db) {
        g_lastCode = SQLITE_CANTOPEN;
        return false;
    }
    return Note(sqlite3_exec(g_db.get(), sql, nullptr, nullptr, nullptr)) == SQLITE_OK;
}

// Creates the file readable by its owner only before SQLite opens it (the
// journal files SQLite adds take the same mode). An existing file keeps its
// mode; the folder's mode is not touched.
void CreatePrivateFile(const std::string& path) {
    // O_EXCL makes the call fail when the path exists, so only a new file gets mode 0600. The
    // descriptor is closed at once and SQLite opens the path itself; a failure here is ignored and
    // left to sqlite3_open_v2.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
}

std::vector<ScheduledEvent> ReadEvents(Statement& s) {
    std::vector<ScheduledEvent> out;
    // An error ends the loop early with the rows read so far, and its code stays in g_lastCode.
    while (s && s.Step() == SQLITE_ROW) {
        ScheduledEvent e;
        e.id = static_cast<int>(s.ColInt(0));
        e.name = s.ColText(1);
        e.action = static_cast<int>(s.ColInt(2));
        e.sourceType = static_cast<int>(s.ColInt(3));
        e.sourcePath = s.ColText(4);
        e.radioStationId = static_cast<int>(s.ColInt(5));
        e.scheduledTime = s.ColInt(6);
        e.repeatType = static_cast<int>(s.ColInt(7));
        e.enabled = s.ColInt(8) != 0;
        e.lastRun = s.ColInt(9);
        e.duration = static_cast<int>(s.ColInt(10));
        e.stopAction = static_cast<int>(s.ColInt(11));
        out.push_back(std::move(e));
    }
    return out;
}

Statement& BindEventFields(Statement& s, const ScheduledEvent& e) {
    // Binds ten parameters, name through stopAction, in the order the INSERT and UPDATE name their
    // columns; enabled is stored as 1 or 0.
    return s.Text(e.name).Int(e.action).Int(e.sourceType).Text(e.sourcePath).Int(e.radioStationId)
        .Int(e.scheduledTime).Int(e.repeatType).Int(e.enabled ? 1 : 0).Int(e.duration).Int(e.stopAction);
}

// Numbers rows 1..n in one transaction (all or nothing).
template <class List>
bool SaveOrder(const char* sql, const List& list) {
    if (!g_db) return false;
    // The statement is prepared before BEGIN, so a prepare failure returns with no transaction
    // open.
    Statement s(sql);
    if (!s) return false;
    if (!Exec("BEGIN;")) return false;
    bool ok = true;
    // The loop stops at the first failed step. Example: rows with ids 7, 4 and 9 get sort_order 1,
    // 2 and 3. An empty list commits an empty transaction and returns true.
    for (std::size_t i = 0; i < list.size() && ok; ++i) {
        s.Reset();
        ok = s.Int(static_cast<std::int64_t>(i) + 1).Int(list[i].id).Done();
    }
    // A failed step and a failed COMMIT both lead to ROLLBACK, so no row keeps a partial
    // numbering.
    if (ok && Exec("COMMIT;")) return true;
    const int failure = g_lastCode;
    Exec("ROLLBACK;");
    g_lastCode = failure;  // the reason is the failed step, not the rollback
    return false;
}

}  // namespace

std::string DatabasePathFor(const std::string& exeDir, const std::string& dataHome, bool installed) {
    // An installed copy with a non-empty dataHome gets dataHome joined with "Tunelark" and then
    // "Tunelark.db"; every other case gets "Tunelark.db" in exeDir.
    if (installed && !dataHome.empty()) return paths::Join(paths::Join(dataHome, "Tunelark"), "Tunelark.db");
    return paths::Join(exeDir, "Tunelark.db");
}

std::string ResolveDatabasePath() {
    const std::string exeDir = paths::ExecutableDir();
    const std::string dataHome = paths::DataHome();
    const bool installed = paths::HasInstalledMarker(exeDir);
    // The per-user path is chosen only when EnsureDir succeeds for its folder with mode 0700;
    // otherwise the file goes beside the executable.
    if (installed && !dataHome.empty() && paths::EnsureDir(paths::Join(dataHome, "Tunelark"), 0700)) {
        return DatabasePathFor(exeDir, dataHome, true);
    }
    return DatabasePathFor(exeDir, dataHome, false);
}

bool OpenDatabase() {
    if (g_db) return true;
    return OpenDatabaseAt(ResolveDatabasePath());
}

bool OpenDatabaseAt(const std::string& path) {
    if (g_db) return true;
    // Runs before sqlite3_open_v2 so that a new file starts owner-only rather than with the
    // default mode.
    CreatePrivateFile(path);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // sqlite3_open_v2 can return a handle even when it fails; wrapping it first lets the early
    // return close that handle.
    DbPtr db(raw);  // closes a half-open handle too
    if (rc != SQLITE_OK) return false;
    // Set before the schema statements, so they too wait up to kBusyTimeoutMs for a lock held by
    // another connection.
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    // The journal-mode result is ignored, so the file still opens when WAL cannot be set.
    sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    // This is the only schema step whose failure aborts; a file that is not an SQLite database
    // fails here, and g_db stays null.
    if (sqlite3_exec(db.get(), kSchemaFirst, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    for (const char* sql : kSchemaRest) sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr);
    // The handle is stored only after the schema exists, so IsDatabaseOpen never reports a
    // connection that is still being set up.
    g_db = std::move(db);
    return true;
}

void CloseDatabase() { g_db.reset(); }

DbFailure LastDbFailure() {
    // Extended codes keep their primary code in the low eight bits, so a busy variant still maps
    // to Busy.
    switch (g_lastCode & 0xFF) {  // the primary code of an extended one
        case SQLITE_OK: return DbFailure::None;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return DbFailure::Busy;
        // With no connection, CANTOPEN is the code Statement and Exec record themselves, hence
        // NotOpen; with a connection it came from SQLite and counts as Other.
        case SQLITE_CANTOPEN: return g_db ? DbFailure::Other : DbFailure::NotOpen;
        default: return DbFailure::Other;
    }
}

std::string DbWriteFailedText(const std::string& what) {
    switch (LastDbFailure()) {
        case DbFailure::Busy: return "Could not " + what + ": the database is busy.";
        case DbFailure::NotOpen: return "Could not " + what + ": the database is not open.";
        default: return "Could not " + what + ": the database reported an error.";
    }
}

bool IsDatabaseOpen() { return g_db != nullptr; }

// A path with no row, or a closed database, resumes at 0.0 seconds.
double LoadPosition(const std::string& path) {
    Statement s("SELECT position FROM file_positions WHERE path = ?;");
    s.Text(path);
    return s && s.Step() == SQLITE_ROW ? s.ColReal(0) : 0.0;
}

void StorePosition(const std::string& path, double seconds) {
    // path is the primary key, so OR REPLACE keeps one row per path and refreshes last_updated on
    // each store.
    Statement s("INSERT OR REPLACE INTO file_positions (path, position, last_updated) VALUES (?, ?, ?);");
    s.Text(path).Real(seconds).Int(Now()).Step();
}

int AddBookmark(const std::string& path, double seconds) {
    Statement s("INSERT INTO bookmarks (path, position, created) VALUES (?, ?, ?);");
    s.Text(path).Real(seconds).Int(Now());
    return InsertId(s);
}

bool DeleteBookmark(int id) {
    // Also true when no row had that id, because a DELETE that matches nothing still finishes.
    Statement s("DELETE FROM bookmarks WHERE id = ?;");
    return s.Int(id).Done();
}

std::vector<Bookmark> ListBookmarks() {
    std::vector<Bookmark> out;
    Statement s("SELECT id, path, position, created FROM bookmarks ORDER BY created DESC;");
    while (s && s.Step() == SQLITE_ROW) {
        Bookmark b;
        b.id = static_cast<int>(s.ColInt(0));
        b.path = s.ColText(1);
        b.position = s.ColReal(2);
        b.created = s.ColInt(3);
        out.push_back(std::move(b));
    }
    return out;
}

int AddRadioFavorite(const std::string& name, const std::string& url) {
    // New rows go to the end of a saved order: with orders 1..3 saved, the new favorite gets 4.
    // While no order is saved (all rows 0) it gets 0 and sorts by name with the rest.
    Statement s(
        "INSERT INTO radio_favorites (name, url, created, sort_order) VALUES (?, ?, ?, (SELECT CASE WHEN "
        "MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM radio_favorites));");
    s.Text(name).Text(url).Int(Now());
    return InsertId(s);
}

bool DeleteRadioFavorite(int id) {
    Statement s("DELETE FROM radio_favorites WHERE id = ?;");
    return s.Int(id).Done();
}

bool RenameRadioFavorite(int id, const std::string& name, const std::string& url) {
    Statement s("UPDATE radio_favorites SET name = ?, url = ? WHERE id = ?;");
    return s.Text(name).Text(url).Int(id).Done();
}

std::vector<RadioFavorite> ListRadioFavorites() {
    std::vector<RadioFavorite> out;
    // Rows with sort_order 0 come first, then ascending numbers; ties are broken by name ignoring
    // case.
    Statement s(
        "SELECT id, name, url, created, sort_order FROM radio_favorites ORDER BY sort_order ASC, name COLLATE NOCASE ASC;");
    while (s && s.Step() == SQLITE_ROW) {
        RadioFavorite f;
        f.id = static_cast<int>(s.ColInt(0));
        f.name = s.ColText(1);
        f.url = s.ColText(2);
        f.created = s.ColInt(3);
        f.sortOrder = static_cast<int>(s.ColInt(4));
        out.push_back(std::move(f));
    }
    return out;
}

// Rows that are not in the list keep their current sort_order.
bool SaveRadioOrder(const std::vector<RadioFavorite>& list) {
    return SaveOrder("UPDATE radio_favorites SET sort_order = ? WHERE id = ?;", list);
}

// Setting every row to 0 makes the list fall back to name order.
void ResetRadioOrder() { Statement("UPDATE radio_favorites SET sort_order = 0;").Step(); }

int AddPodcast(const std::string& name, const std::string& feedUrl, const std::string& imageUrl) {
    // Uses the same end-of-order rule as AddRadioFavorite. feed_url is UNIQUE, so a feed already
    // subscribed makes the insert fail and InsertId gives -1.
    Statement s(
        "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) VALUES (?, ?, ?, ?, "
        "(SELECT CASE WHEN MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM podcast_subscriptions));");
    s.Text(name).Text(feedUrl).Text(imageUrl).Int(Now());
    return InsertId(s);
}

bool DeletePodcast(int id) {
    Statement s("DELETE FROM podcast_subscriptions WHERE id = ?;");
    return s.Int(id).Done();
}

bool TouchPodcast(int id) {
    Statement s("UPDATE podcast_subscriptions SET last_updated = ? WHERE id = ?;");
    return s.Int(Now()).Int(id).Done();
}

bool SetPodcastFeedUrl(int id, const std::string& feedUrl) {
    Statement s("UPDATE podcast_subscriptions SET feed_url = ? WHERE id = ?;");
    // sqlite3_changes tells a missing id (the statement finishes but changes no row) from success;
    // a feed_url used by another row fails the step itself.
    return s.Text(feedUrl).Int(id).Done() && sqlite3_changes(g_db.get()) > 0;
}

std::vector<PodcastSubscription> ListPodcasts() {
    std::vector<PodcastSubscription> out;
    Statement s(
        "SELECT id, name, feed_url, image_url, last_updated, sort_order FROM podcast_subscriptions ORDER BY sort_order "
        "ASC, name COLLATE NOCASE ASC;");
    while (s && s.Step() == SQLITE_ROW) {
        PodcastSubscription p;
        p.id = static_cast<int>(s.ColInt(0));
        p.name = s.ColText(1);
        p.feedUrl = s.ColText(2);
        p.imageUrl = s.ColText(3);
        p.lastUpdated = s.ColInt(4);
        p.sortOrder = static_cast<int>(s.ColInt(5));
        out.push_back(std::move(p));
    }
    return out;
}

bool SavePodcastOrder(const std::vector<PodcastSubscription>& list) {
    return SaveOrder("UPDATE podcast_subscriptions SET sort_order = ? WHERE id = ?;", list);
}

void ResetPodcastOrder() { Statement("UPDATE podcast_subscriptions SET sort_order = 0;").Step(); }

int AddScheduledEvent(const ScheduledEvent& e) {
    // last_run is the literal 0 rather than a bound value, so the ten bound fields line up with
    // BindEventFields.
    Statement s(
        "INSERT INTO scheduled_events (name, action, source_type, source_path, radio_station_id, scheduled_time, "
        "repeat_type, enabled, last_run, duration, stop_action) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?);");
    BindEventFields(s, e);
    return InsertId(s);
}

bool UpdateScheduledEvent(int id, const ScheduledEvent& e) {
    Statement s(
        "UPDATE scheduled_events SET name = ?, action = ?, source_type = ?, source_path = ?, radio_station_id = ?, "
        "scheduled_time = ?, repeat_type = ?, enabled = ?, duration = ?, stop_action = ? WHERE id = ?;");
    // The ten fields bind first, then id fills the WHERE parameter as the eleventh; last_run is
    // left unchanged.
    return BindEventFields(s, e).Int(id).Done();
}

bool DeleteScheduledEvent(int id) {
    Statement s("DELETE FROM scheduled_events WHERE id = ?;");
    return s.Int(id).Done();
}

bool SetEventEnabled(int id, bool on) {
    Statement s("UPDATE scheduled_events SET enabled = ? WHERE id = ?;");
    return s.Int(on ? 1 : 0).Int(id).Done();
}

// Setting last_run to the scheduled time or later takes the event out of DueScheduledEvents until
// its scheduled_time moves beyond last_run.
bool SetEventLastRun(int id, std::int64_t t) {
    Statement s("UPDATE scheduled_events SET last_run = ? WHERE id = ?;");
    return s.Int(t).Int(id).Done();
}

bool SetEventTime(int id, std::int64_t t) {
    Statement s("UPDATE scheduled_events SET scheduled_time = ? WHERE id = ?;");
    return s.Int(t).Int(id).Done();
}

std::vector<ScheduledEvent> ListScheduledEvents() {
    Statement s((std::string(kEventColumns) + "ORDER BY scheduled_time ASC;").c_str());
    return ReadEvents(s);
}

std::vector<ScheduledEvent> DueScheduledEvents(std::int64_t now) {
    // Example: an enabled event at 900 with last_run 0 is due for now = 1000; after
    // SetEventLastRun(id, 900) it is not, because last_run < scheduled_time fails.
    Statement s((std::string(kEventColumns) +
                 "WHERE enabled = 1 AND scheduled_time <= ? AND last_run < scheduled_time AND scheduled_time >= ? "
                 "ORDER BY scheduled_time ASC;")
                    .c_str());
    // now is capped at kLatestEventTime, so a stored time above that bound never counts as
    // reached. The two values bind in the order of the two ? marks.
    s.Int(std::min(now, kLatestEventTime)).Int(kEarliestEventTime);
    return ReadEvents(s);
}

std::vector<ScheduledEvent> DueScheduledEvents() { return DueScheduledEvents(Now()); }

void AddSongHistory(const std::string& rawTitle) {
    // A title is one line of readable text, whatever the station sent.
    const std::string title = tl::text::OneLine(rawTitle, kSongTitleMaxChars);
    // A title that cleans to nothing is not stored.
    if (title.empty() || !g_db) return;
    {
        // The scope finalizes this SELECT before the insert. Only the newest row is compared, so a
        // title that returns after another one is stored again.
        Statement last("SELECT title FROM song_history ORDER BY id DESC LIMIT 1;");
        if (last && last.Step() == SQLITE_ROW && last.ColText(0) == title) return;
    }
    Statement insert("INSERT INTO song_history (title, timestamp) VALUES (?, ?);");
    if (!insert.Text(title).Int(Now()).Done()) return;
    // Runs only after a successful insert. It keeps the 100 rows with the highest ids and deletes
    // the rest, so the table holds at most 100 titles after any insert.
    Statement("DELETE FROM song_history WHERE id NOT IN (SELECT id FROM song_history ORDER BY id DESC LIMIT 100);")
        .Step();
}

std::vector<SongHistoryEntry> ListSongHistory() {
    std::vector<SongHistoryEntry> out;
    // The highest id comes first, so the most recently added title leads the list.
    Statement s("SELECT id, title, timestamp FROM song_history ORDER BY id DESC LIMIT 100;");
    while (s && s.Step() == SQLITE_ROW) {
        SongHistoryEntry h;
        h.id = static_cast<int>(s.ColInt(0));
        h.title = s.ColText(1);
        h.timestamp = s.ColInt(2);
        out.push_back(std::move(h));
    }
    return out;
}

void ClearSongHistory() { Statement("DELETE FROM song_history;").Step(); }

}  // namespace tl
