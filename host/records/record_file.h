// One keyed record file on its table: get equal, get next and get greater or equal by any of
// its keys, into the bound buffer, with one position per file. A get-next that follows a read
// by the same key steps the statement that found the last record instead of seeking again, so
// a walk costs one step per record and a seek per batch of kWalkBatch records; point reads use
// statements prepared once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"
#include "host/records/record_definition.h"

// Used only inside the host library: bound directly, without symbol interposition.
#pragma GCC visibility push(hidden)

namespace zelko::records {

// The record manager's status for what a Status says: RM_OK, RM_NOT_FOUND when what was looked
// up is not there, RM_IO_ERROR for any other failure (busy, I/O, damaged), which stops a report
// run instead of reading as the end of the records.
int32_t record_status(const Status& status);

class RecordFile {
 public:
  // Records a walk's statement reads before it seeks past the last of them for more.
  static constexpr int kWalkBatch = 256;
  // Records a walk read ahead brings at its start: most walks of a patient's requests end
  // within them. Each batch after it is twice the last, up to kLargestBatch.
  static constexpr int kFirstBatch = 32;
  // The batch a walk read ahead grows to: a scan of the whole index then takes a round trip
  // per thousand entries, its results with them (some 5 MB held).
  static constexpr int kLargestBatch = 1024;
  // The most duplicates of one key a walk's first batch brings, before the record after them.
  static constexpr int kDuplicatesRun = kWalkBatch - 1;

  explicit RecordFile(const FileDef& def);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  const FileDef& definition() const { return def_; }

  // The connection the file reads through; statements are prepared on first use of a key.
  void attach(db::Database* db) { db_ = db; }
  // Where a round trip costs more than the reading: a walk reads its batch whole and brings the
  // records it refers to (the definition's references) into the files peers gives, whose point
  // reads by those keys are then answered from them. Without peers a file reads as it goes.
  using Peers = std::function<RecordFile*(const FileDef&)>;
  void read_ahead(Peers peers) { peers_ = std::move(peers); }
  void bind(void* buffer) { buffer_ = static_cast<uint8_t*>(buffer); }
  void* bound() const { return buffer_; }

  // RM_GET_EQUAL, RM_GET_NEXT or RM_GET_GE by a key of the file. 0 with the record in the
  // bound buffer and its key in the key buffer; otherwise a nonzero status and the position
  // left where it was.
  int32_t call(int operation, void* key, int key_number);

  // Makes the row a statement is on the file's current record: the bound buffer, the caller's
  // key buffer for the given key, and the position. For lookups the file cannot phrase itself
  // (the passwords file's verified sign-on key).
  void deliver(const db::Statement& row, const KeyDef& key, void* key_buffer);

  // Ends the read snapshot a stepping cursor holds; the position stays and the next get-next
  // seeks from it. What was read ahead was of that snapshot and goes with it.
  void release() {
    drop_cursor();
    drop_held();
    for (Offer& offer : offered_) offer = Offer{};
  }
  // Unbinds the buffer and forgets the position; the prepared statements stay.
  void forget() {
    release();
    positioned_ = false;
    buffer_ = nullptr;
  }

  // Announces the values of a key (a single number) that a batch refers to. Where the reads so
  // far took a fair share of what was announced, the first get-equal of one of them reads the
  // records of them all ahead (hold); where they took few (a report that looks at one request
  // in a hundred), each is read alone as asked, which costs the server only what is read. A
  // get-equal of a value not announced reads alone.
  void offer(size_t key_index, std::span<const int64_t> values, int depth);
  // Reads ahead the records whose key has one of the values, announcing what they refer to in
  // turn; a value with no record is held as absent, and one whose read failed as failed, so
  // that its get-equal fails as the read did.
  void hold(size_t key_index, std::span<const int64_t> values, int depth);

 private:
  struct KeyStatements {
    bool prepared = false;
    db::Statement equal, greater_equal, after, first;
    std::string first_sql, after_unlimited_sql;  // for the walks read ahead (walks_)
  };

  KeyStatements* statements(size_t key_index);  // prepared on first use; null on failure
  // A walk read ahead: its statement (the first batch, or a batch of after_limit records after
  // the position) with the references whose reads pay (paying_joins, a bit a reference)
  // joined, so that their records come in the same round trip.
  db::Statement* walk_statement(size_t key_index, size_t after_limit, unsigned joins);
  unsigned paying_joins() const;
  // The walk's statement, bound and not yet stepped: its batch read whole, the records it
  // refers to read ahead or announced, and its first record delivered.
  // A duplicates_run batch is the run of the key it found and the record after it.
  int32_t walk_batch(db::Statement& s, size_t key_index, uint8_t* key, size_t limit, unsigned joins,
                     bool duplicates_run);
  // Whether records may follow a duplicates run read into the spare batch; a run as long as
  // the statement brings loses the record after it, which the next batch then reads.
  bool end_run(size_t key_index);
  // Announces what the records refer to, but for the references joined already.
  void refer(const uint8_t* records, size_t count, int depth, unsigned joined);
  // Holds the record a walk's row brought for the key's value, from the row's first_column
  // on; a null key there says there is none.
  void hold_joined(size_t key_index, const db::Statement& row, int first_column, int64_t value,
                   uint32_t marks = 0);
  // A point read by a key of one number brings along, joined, the records its references to a
  // rowid key name where the point reads that followed such reads mostly read them (the
  // scan's request, then its patient); they are held as kept.
  unsigned point_joins() const;
  db::Statement* point_statement(size_t key_index, unsigned joins);
  void hold_point_joins(const db::Statement& row, unsigned joins);
  bool point_joins_pay() const { return point_joins_.read * 2 >= point_joins_.announced; }
  void count_announced(size_t key_index, size_t count);
  void make_room(size_t count);  // drops what is held when count more would pass the limit
  void keep(size_t key_index, int64_t value);  // holds the record a point read found
  uint32_t hold_record();  // copies the record just read to the held store: its place there
  uint8_t* next_held();    // the bytes of the next record held, at held_rowids_.size()
  int key_column(size_t key_index) const;  // of the key's (first) field in the select list
  Status read_held(size_t key_index, std::span<const int64_t> values);
  void drop_held();
  bool reads_ahead() const { return peers_ && !def_.references.empty(); }
  // The record with the rowid (when the file keeps one) as the position, in the bound buffer.
  void take_record(const uint8_t* record, int64_t rowid);
  int32_t get_equal(size_t key_index, uint8_t* key);
  int32_t get_greater_equal(size_t key_index, uint8_t* key);
  int32_t get_next(size_t key_index, uint8_t* key);
  void drop_cursor();
  // Reads the row into the bound buffer and makes it the position.
  void take_row(const db::Statement& row);

  const FileDef& def_;
  db::Database* db_ = nullptr;
  uint8_t* buffer_ = nullptr;
  std::array<KeyStatements, kMaxKeys> keys_;

  // The last record read: its rowid and the bytes of the record that hold its keys, so that a
  // get-next by any key can seek past it.
  static constexpr size_t kMaxKeySpan = 160;
  bool positioned_ = false;
  int64_t position_rowid_ = 0;
  std::array<uint8_t, kMaxKeySpan> position_record_{};
  size_t key_span_ = 0;  // bytes from the record's start that cover every key field
  int rowid_column_ = 0;
  bool needs_rowid_ = false;
  std::array<bool, kMaxKeys> numeric_key_{};
  std::array<bool, kMaxKeys> single_number_{};  // a key of one number: kept when read
  // The statement still on the last record read, and the key it walks; null when none.
  db::Statement* cursor_ = nullptr;
  size_t cursor_key_ = 0;
  int cursor_rows_ = 0;  // rows the cursor has delivered of its batch

  Peers peers_;
  // The batch a walk read whole: its records back to back, their rowids, the next to deliver.
  bool batch_active_ = false;
  bool batch_failed_ = false;  // a step after the batch's last record failed
  bool batch_more_ = false;    // records may follow the batch's last
  size_t batch_limit_ = 0;     // the records the batch's statement asked for
  size_t batch_key_ = 0;
  size_t batch_next_ = 0;
  std::vector<uint8_t> batch_records_;
  std::vector<int64_t> batch_rowids_;
  std::vector<uint8_t> spare_records_;  // the next batch, read before the last one is dropped
  std::vector<int64_t> spare_rowids_;
  // Records read ahead, by key: the value to the record's place in held_records_, or to
  // kAbsent, or to kFailed when reading it ahead failed. Bounded by kHeldLimit records; all of
  // the current snapshot.
  // A record a point read found (its place with kKept), or did not (kKeptAbsent), is held
  // too, and counts as no read of what was announced.
  static constexpr uint32_t kAbsent = UINT32_MAX;
  static constexpr uint32_t kFailed = UINT32_MAX - 1;
  static constexpr uint32_t kKeptAbsent = UINT32_MAX - 2;
  static constexpr uint32_t kKept = 1u << 30;
  // Held from a join to another file's point read, not read yet: its first read counts for
  // point_joins_.
  static constexpr uint32_t kPointJoined = 1u << 29;
  static bool kept(uint32_t place) {
    return place == kKeptAbsent || (place < kKeptAbsent && (place & kKept) != 0);
  }
  static constexpr size_t kHeldLimit = 4096;
  std::array<std::unordered_map<int64_t, uint32_t>, kMaxKeys> held_;
  // The point reads by the other keys, by the key's bytes: a place, or kKeptAbsent.
  std::array<std::unordered_map<std::string, uint32_t>, kMaxKeys> kept_by_key_;
  std::vector<uint8_t> held_records_;  // held_rowids_.size() records in use, never shrunk
  std::vector<int64_t> held_rowids_;
  std::array<db::Statement, kMaxKeys> held_reads_;  // by a list of key values, prepared once
  struct Offer {
    std::vector<int64_t> values;
    int depth = 0;
  };
  std::array<Offer, kMaxKeys> offered_;  // the last batch's announcement, sorted, by key
  // Values announced and reads of announced values, by key: reading an announcement whole
  // pays once at least one value in kPayingShare of them is read. Both are halved as they grow,
  // so that the share follows a run from its scan to its printing.
  struct Uses {
    uint32_t announced = 0;
    uint32_t read = 0;
  };
  static constexpr uint32_t kPayingShare = 16;
  static constexpr uint32_t kUsesWindow = 8192;
  std::array<Uses, kMaxKeys> uses_;
  Uses point_joins_;  // records joined to other files' point reads, and reads of them
  std::unordered_map<uint64_t, db::Statement> walks_;  // by key, joins and batch size
  bool pays_to_hold(size_t key_index) const {
    return uses_[key_index].read * kPayingShare >= uses_[key_index].announced;
  }
};

#pragma GCC visibility pop

}  // namespace zelko::records
