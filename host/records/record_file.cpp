#include "host/records/record_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/records/record_codec.h"
#include "platform/record_manager.h"

namespace zelko::records {
namespace {

// The key's columns, "a, b, c"; segments without a column are left out.
std::string key_columns(const FileDef& file, const KeyDef& key) {
  std::string list;
  for (size_t i = 0; i < key.segment_count; ++i) {
    const FieldDef& field = file.fields[key.segments[i]];
    if (!field.column) continue;
    if (!list.empty()) list += ", ";
    list += field.column;
  }
  return list;
}

size_t column_segments(const FileDef& file, const KeyDef& key) {
  size_t n = 0;
  for (size_t i = 0; i < key.segment_count; ++i) n += file.fields[key.segments[i]].column ? 1 : 0;
  return n;
}

std::string parameters(size_t from, size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i) {
    if (i) list += ", ";
    list += "?" + std::to_string(from + i);
  }
  return list;
}

// The records of a key of one number whose value is one of kWalkBatch parameters, the first
// of duplicates first: in the order of the key's index, which the server then reads alone.
std::string held_sql(const FileDef& file, const KeyDef& key) {
  const FieldDef& field = file.fields[key.segments[0]];
  return "SELECT " + select_list(file) + " FROM " + file.table + " WHERE " + field.column +
         " IN (" + parameters(1, RecordFile::kWalkBatch) + ")" +
         (key.is_rowid ? "" : " ORDER BY " + std::string(field.column) + ", " + file.rowid);
}

// A walk by a key with duplicates mostly reads the duplicates of the key it finds (a patient's
// requests) and stops at the record after them: its first batch is that run, up to
// kDuplicatesRun records, and the one record that follows it, whatever their number.
std::string duplicates_sql(const FileDef& file, const KeyDef& key) {
  const std::string columns = key_columns(file, key);
  const std::string select = "SELECT " + select_list(file) + " FROM " + file.table + " WHERE ";
  std::string same, found, ordered;
  for (size_t i = 0; i < key.segment_count; ++i) {
    const FieldDef& field = file.fields[key.segments[i]];
    if (!field.column) continue;
    const std::string column = field.column;
    same += (same.empty() ? "" : " AND ") + column + " = f." + column;
    found += (found.empty() ? "f." : ", f.") + column;
    ordered += (ordered.empty() ? "r." : ", r.") + column;
  }
  const std::string order = " ORDER BY " + columns + ", " + file.rowid;
  return "SELECT r.* FROM (SELECT " + columns + " FROM " + file.table + " WHERE (" + columns +
         ") >= (" + parameters(1, column_segments(file, key)) + ")" + order +
         " LIMIT 1) AS f CROSS JOIN LATERAL ((" + select + same + " ORDER BY " + file.rowid +
         " LIMIT " + std::to_string(RecordFile::kDuplicatesRun) + ") UNION ALL (" + select + "(" +
         columns + ") > (" + found + ")" + order + " LIMIT 1)) AS r ORDER BY " + ordered + ", r." +
         file.rowid;
}

// The three statements of a key. Duplicates come in the order they were inserted, so every
// ordering ends with the rowid. A walk reads a batch of records at a time and seeks past the
// last one for the next batch: a server sends each statement's rows whole, and a batch keeps
// that to a round trip per so many records and a bounded memory.
struct KeySql {
  std::string equal, greater_equal, after;
  // For a walk read ahead: greater_equal's first kFirstBatch records, and after without its
  // LIMIT, which each size of batch adds as a number of its own: the server then plans the
  // joins of a batch of that size, not of one as large as the table.
  std::string first, after_unlimited;
};

KeySql key_sql(const FileDef& file, const KeyDef& key) {
  const std::string select = "SELECT " + select_list(file) + " FROM " + file.table + " WHERE ";
  const std::string columns = key_columns(file, key);
  const size_t n = column_segments(file, key);
  const std::string rowid = file.rowid;
  KeySql sql;

  std::string equal_terms;
  size_t parameter = 1;
  for (size_t i = 0; i < key.segment_count; ++i) {
    const FieldDef& field = file.fields[key.segments[i]];
    if (!field.column) continue;
    if (!equal_terms.empty()) equal_terms += " AND ";
    equal_terms += std::string(field.column) + " = ?" + std::to_string(parameter++);
  }
  sql.equal = select + equal_terms + (key.is_rowid ? "" : " ORDER BY " + rowid) + " LIMIT 1";

  const std::string order = " ORDER BY " + columns + (key.is_rowid ? "" : ", " + rowid) +
                            " LIMIT " + std::to_string(RecordFile::kWalkBatch);
  sql.greater_equal = select + "(" + columns + ") >= (" + parameters(1, n) + ")" + order;
  if (key.is_rowid) {
    sql.first = select + "(" + columns + ") >= (" + parameters(1, n) + ")" + " ORDER BY " +
                columns + " LIMIT " + std::to_string(RecordFile::kFirstBatch);
  } else {
    sql.first = duplicates_sql(file, key);
  }
  const std::string ordered = " ORDER BY " + columns + (key.is_rowid ? "" : ", " + rowid);
  if (key.is_rowid) {
    sql.after = select + columns + " > ?1" + order;
    sql.after_unlimited = select + columns + " > ?1" + ordered;
  } else {
    const std::string past = "(" + columns + ", " + rowid + ") > (" + parameters(1, n + 1) + ")";
    sql.after = select + past + order;
    sql.after_unlimited = select + past + ordered;
  }
  return sql;
}

// A walk's statement that also brings, beside each record, the record each joined reference
// names (a bit a reference; only references to a file's rowid key, so one record or none), in
// the walk's order.
std::string joined_walk_sql(const FileDef& file, const KeyDef& key, const std::string& walk,
                            unsigned joins) {
  std::string select = "SELECT w.*";
  std::string from = " FROM (" + walk + ") AS w";
  for (size_t r = 0; r < file.references.size(); ++r) {
    if (!(joins & (1u << r))) continue;
    const Reference& reference = file.references[r];
    const FileDef& peer = *reference.file;
    const std::string alias = "j" + std::to_string(r);
    const FieldDef& peer_key = peer.fields[find_key(peer, reference.key_number)->segments[0]];
    select += ", " + select_list(peer, alias);
    from += " LEFT JOIN " + std::string(peer.table) + " AS " + alias + " ON " + alias + "." +
            peer_key.column + " = w." + file.fields[reference.field].column;
  }
  std::string order;
  for (size_t i = 0; i < key.segment_count; ++i) {
    const FieldDef& field = file.fields[key.segments[i]];
    if (!field.column) continue;
    order += (order.empty() ? "w." : ", w.") + std::string(field.column);
  }
  if (!key.is_rowid) order += ", w." + std::string(file.rowid);
  return select + from + " ORDER BY " + order;
}

}  // namespace

int32_t record_status(const Status& status) {
  if (status) return RM_OK;
  return status.is_not_found() ? RM_NOT_FOUND : RM_IO_ERROR;
}

RecordFile::RecordFile(const FileDef& def)
    : def_(def), rowid_column_(select_column_count(def) - 1) {
  // The definitions are compiled in; one beyond these limits is a programming error.
  if (def.keys.size() > kMaxKeys) std::abort();
  for (const KeyDef& key : def.keys) {
    if (key_length(def, key) > kMaxKeyLength || key.segment_count > kMaxSegments) std::abort();
    for (size_t i = 0; i < key.segment_count; ++i) {
      const FieldDef& field = def.fields[key.segments[i]];
      key_span_ = std::max<size_t>(key_span_, field.offset + field.width);
    }
  }
  if (key_span_ > kMaxKeySpan) std::abort();
  for (const Reference& reference : def.references) {
    const KeyDef* key = find_key(*reference.file, reference.key_number);
    if (!key || key->segment_count != 1) std::abort();
    const FieldType type = reference.file->fields[key->segments[0]].type;
    if (type != FieldType::kUnsigned && type != FieldType::kSigned) std::abort();
  }
  needs_rowid_ = selects_rowid(def);
  for (size_t k = 0; k < def.keys.size(); ++k) {
    const KeyDef& key = def.keys[k];
    numeric_key_[k] = true;
    for (size_t i = 0; i < key.segment_count; ++i) {
      const FieldType type = def.fields[key.segments[i]].type;
      if (type != FieldType::kUnsigned && type != FieldType::kSigned) numeric_key_[k] = false;
    }
    single_number_[k] = numeric_key_[k] && key.segment_count == 1;
  }
}

RecordFile::KeyStatements* RecordFile::statements(size_t key_index) {
  KeyStatements& k = keys_[key_index];
  if (k.prepared) [[likely]]
    return &k;
  if (!db_) return nullptr;
  const KeySql sql = key_sql(def_, def_.keys[key_index]);
  auto equal = db_->prepare(sql.equal);
  auto greater_equal = db_->prepare(sql.greater_equal);
  auto after = db_->prepare(sql.after);
  if (!equal || !greater_equal || !after) return nullptr;
  if (reads_ahead()) {
    auto first = db_->prepare(sql.first);
    if (!first) return nullptr;
    k.first = std::move(first.value());
    k.first_sql = sql.first;
    k.after_unlimited_sql = sql.after_unlimited;
  }
  k.equal = std::move(equal.value());
  k.greater_equal = std::move(greater_equal.value());
  k.after = std::move(after.value());
  k.prepared = true;
  return &k;
}

int32_t RecordFile::call(int operation, void* key, int key_number) {
  if (!buffer_) return RM_NO_BUFFER;
  if (!key) return RM_BAD_KEY;
  size_t index = 0;
  while (index < def_.keys.size() && def_.keys[index].number != key_number) ++index;
  if (index == def_.keys.size()) return RM_BAD_KEY;
  uint8_t* key_bytes = static_cast<uint8_t*>(key);
  switch (operation) {
    case RM_GET_EQUAL:
      return get_equal(index, key_bytes);
    case RM_GET_GE:
      return get_greater_equal(index, key_bytes);
    case RM_GET_NEXT:
      return get_next(index, key_bytes);
    default:
      return RM_BAD_OPERATION;
  }
}

int32_t RecordFile::get_equal(size_t key_index, uint8_t* key) {
  // On a server, the reads by a key of one number are kept for the snapshot: the printing
  // reads again the patients the scan found.
  const bool by_number = peers_ && single_number_[key_index];
  int64_t value = 0;
  if (by_number) {
    FieldDef field = def_.fields[def_.keys[key_index].segments[0]];
    field.offset = 0;  // the key buffer holds the one field alone
    value = field_value(field, key);
    auto& held = held_[key_index];
    auto it = held.find(value);
    Offer& offer = offered_[key_index];
    if (it != held.end()) {
      if (!kept(it->second)) ++uses_[key_index].read;
    } else if (std::binary_search(offer.values.begin(), offer.values.end(), value)) {
      // A read a batch announced: where such reads are many, the records of the whole
      // announcement come in one statement; where few, this one alone below.
      ++uses_[key_index].read;
      if (pays_to_hold(key_index)) {
        const Offer taken = std::move(offer);
        offer = Offer{};
        hold(key_index, taken.values, taken.depth);
        it = held.find(value);
      }
    }
    if (it != held.end()) {
      const uint32_t place = it->second;
      if (place == kAbsent || place == kKeptAbsent) return RM_NOT_FOUND;
      if (place == kFailed) return RM_IO_ERROR;
      if (place & kPointJoined) {
        ++point_joins_.read;
        it->second = place & ~kPointJoined;
      }
      drop_cursor();
      const uint32_t n = place & ~(kKept | kPointJoined);
      take_record(held_records_.data() + size_t{n} * def_.record_length, held_rowids_[n]);
      return RM_OK;
    }
  }
  // Any other key's reads are kept too: the printing reads a result's index entry once for
  // each row that prints the result.
  std::string key_bytes;
  if (peers_ && !by_number) {
    key_bytes.assign(reinterpret_cast<const char*>(key), key_length(def_, def_.keys[key_index]));
    const auto it = kept_by_key_[key_index].find(key_bytes);
    if (it != kept_by_key_[key_index].end()) {
      if (it->second == kKeptAbsent) return RM_NOT_FOUND;
      drop_cursor();
      const uint32_t n = it->second;
      take_record(held_records_.data() + size_t{n} * def_.record_length, held_rowids_[n]);
      copy_key(def_, def_.keys[key_index], buffer_, key);
      return RM_OK;
    }
  }
  KeyStatements* k = statements(key_index);
  if (!k) return RM_IO_ERROR;
  const unsigned joins = by_number ? point_joins() : 0;
  db::Statement* joined = joins ? point_statement(key_index, joins) : nullptr;
  if (joins && !joined) return RM_IO_ERROR;
  db::Statement& s = joined ? *joined : k->equal;
  bind_key(def_, def_.keys[key_index], key, s, 1);
  if (!s.step()) {
    const bool failed = !s.error().is_ok();
    s.reset();
    if (!failed && by_number) {
      make_room(1);
      held_[key_index].emplace(value, kKeptAbsent);
    } else if (!failed && !key_bytes.empty()) {
      make_room(1);
      kept_by_key_[key_index].emplace(std::move(key_bytes), kKeptAbsent);
    }
    return failed ? RM_IO_ERROR : RM_NOT_FOUND;
  }
  drop_cursor();
  // A key of numbers found by equality already holds the record's key, byte for byte.
  if (numeric_key_[key_index]) {
    take_row(s);
  } else {
    deliver(s, def_.keys[key_index], key);
  }
  if (joins) hold_point_joins(s, joins);
  s.reset();
  if (by_number) keep(key_index, value);
  if (!key_bytes.empty()) {
    // Held first: making room may drop what is kept by key.
    const uint32_t place = hold_record();
    kept_by_key_[key_index].emplace(std::move(key_bytes), place);
  }
  return RM_OK;
}

unsigned RecordFile::point_joins() const {
  unsigned joins = 0;
  for (size_t r = 0; r < def_.references.size(); ++r) {
    const Reference& reference = def_.references[r];
    const KeyDef* key = find_key(*reference.file, reference.key_number);
    if (!key->is_rowid) continue;
    const RecordFile* peer = peers_(*reference.file);
    if (peer && peer->buffer_ && peer->db_ && peer->point_joins_pay()) joins |= 1u << r;
  }
  return joins;
}

db::Statement* RecordFile::point_statement(size_t key_index, unsigned joins) {
  // Keyed apart from the walks' statements by a batch size no walk has.
  const uint64_t slot = uint64_t{key_index} << 40 | uint64_t{joins} << 32 | UINT32_MAX;
  if (auto it = walks_.find(slot); it != walks_.end()) return &it->second;
  const KeyDef& key = def_.keys[key_index];
  auto prepared = db_->prepare(joined_walk_sql(def_, key, key_sql(def_, key).equal, joins));
  if (!prepared) return nullptr;
  return &walks_.emplace(slot, std::move(prepared.value())).first->second;
}

void RecordFile::hold_point_joins(const db::Statement& row, unsigned joins) {
  int column = select_column_count(def_);
  for (size_t r = 0; r < def_.references.size(); ++r) {
    const Reference& reference = def_.references[r];
    if (!(joins & (1u << r))) continue;
    RecordFile* peer = peers_(*reference.file);
    const KeyDef* peer_key = find_key(*reference.file, reference.key_number);
    const auto peer_index = static_cast<size_t>(peer_key - reference.file->keys.data());
    const int64_t value = field_value(def_.fields[reference.field], buffer_);
    ++peer->point_joins_.announced;
    if (peer->point_joins_.announced > kUsesWindow) {
      peer->point_joins_.announced /= 2;
      peer->point_joins_.read /= 2;
    }
    if (!peer->held_[peer_index].contains(value)) {
      peer->make_room(1);
      peer->hold_joined(peer_index, row, column, value, kKept | kPointJoined);
    }
    column += select_column_count(*reference.file);
  }
}

void RecordFile::keep(size_t key_index, int64_t value) {
  const uint32_t place = hold_record();  // first: making room may drop what is held
  held_[key_index].emplace(value, place | kKept);
}

uint32_t RecordFile::hold_record() {
  make_room(1);
  const auto place = static_cast<uint32_t>(held_rowids_.size());
  std::memcpy(next_held(), buffer_, def_.record_length);
  held_rowids_.push_back(position_rowid_);
  return place;
}

int32_t RecordFile::get_greater_equal(size_t key_index, uint8_t* key) {
  KeyStatements* k = statements(key_index);
  if (!k) return RM_IO_ERROR;
  if (reads_ahead()) {
    const unsigned joins = paying_joins();
    db::Statement* s = walk_statement(key_index, 0, joins);
    if (!s) return RM_IO_ERROR;
    s->reset();
    bind_key(def_, def_.keys[key_index], key, *s, 1);
    return walk_batch(*s, key_index, key, kFirstBatch, joins, !def_.keys[key_index].is_rowid);
  }
  db::Statement& s = k->greater_equal;
  // The statement is about to be bound afresh: when it was the cursor, the cursor is gone.
  if (cursor_ == &s) cursor_ = nullptr;
  s.reset();
  bind_key(def_, def_.keys[key_index], key, s, 1);
  if (!s.step()) {
    const bool failed = !s.error().is_ok();
    s.reset();
    return failed ? RM_IO_ERROR : RM_END_OF_FILE;
  }
  drop_cursor();
  deliver(s, def_.keys[key_index], key);
  cursor_ = &s;
  cursor_key_ = key_index;
  cursor_rows_ = 1;
  return RM_OK;
}

int32_t RecordFile::get_next(size_t key_index, uint8_t* key) {
  if (!positioned_) return RM_NO_POSITION;
  const KeyDef& key_def = def_.keys[key_index];
  // A walk read ahead that goes on past its batch reads twice as many the next time: most
  // walks of a patient's requests end within the first few, a scan soon reads whole batches.
  size_t next_limit = kFirstBatch;
  if (batch_active_ && batch_key_ == key_index) {
    next_limit = std::min<size_t>(batch_limit_ * 2, kLargestBatch);
    if (batch_next_ < batch_rowids_.size()) {
      const size_t n = batch_next_++;
      take_record(batch_records_.data() + n * def_.record_length, batch_rowids_[n]);
      copy_key(def_, key_def, buffer_, key);
      return RM_OK;
    }
    // The records before a failed step are delivered, then the failure, as a cursor would.
    const bool failed = batch_failed_;
    const bool more = batch_more_;
    drop_cursor();
    if (failed) return RM_IO_ERROR;
    if (!more) return RM_END_OF_FILE;
  }
  if (cursor_ && cursor_key_ == key_index) {
    if (cursor_->step()) {
      ++cursor_rows_;
      deliver(*cursor_, key_def, key);
      return RM_OK;
    }
    const bool failed = !cursor_->error().is_ok();
    // A batch that ran out full may have more after it: the seek below fetches the next.
    const bool batch_full = cursor_rows_ == kWalkBatch;
    drop_cursor();
    if (failed) return RM_IO_ERROR;
    if (!batch_full) return RM_END_OF_FILE;
  }

  KeyStatements* k = statements(key_index);
  if (!k) return RM_IO_ERROR;
  drop_cursor();
  const unsigned joins = reads_ahead() ? paying_joins() : 0;
  db::Statement* walk = reads_ahead() ? walk_statement(key_index, next_limit, joins) : &k->after;
  if (!walk) return RM_IO_ERROR;
  db::Statement& s = *walk;
  s.reset();
  std::array<uint8_t, kMaxKeyLength> last_key;
  copy_key(def_, key_def, position_record_.data(), last_key.data());
  int next = bind_key(def_, key_def, last_key.data(), s, 1);
  if (!key_def.is_rowid) s.bind(next, position_rowid_);
  if (reads_ahead()) return walk_batch(s, key_index, key, next_limit, joins, false);
  if (!s.step()) {
    const bool failed = !s.error().is_ok();
    s.reset();
    return failed ? RM_IO_ERROR : RM_END_OF_FILE;
  }
  deliver(s, key_def, key);
  cursor_ = &s;
  cursor_key_ = key_index;
  cursor_rows_ = 1;
  return RM_OK;
}

void RecordFile::deliver(const db::Statement& row, const KeyDef& key, void* key_buffer) {
  take_row(row);
  copy_key(def_, key, buffer_, static_cast<uint8_t*>(key_buffer));
}

void RecordFile::take_row(const db::Statement& row) {
  read_row(def_, row, buffer_);
  positioned_ = true;
  // A file whose keys are all its rowid seeks by the key alone.
  if (needs_rowid_) position_rowid_ = row.column_int(rowid_column_);
  std::memcpy(position_record_.data(), buffer_, key_span_);
}

void RecordFile::take_record(const uint8_t* record, int64_t rowid) {
  std::memcpy(buffer_, record, def_.record_length);
  positioned_ = true;
  if (needs_rowid_) position_rowid_ = rowid;
  std::memcpy(position_record_.data(), buffer_, key_span_);
}

void RecordFile::drop_cursor() {
  batch_active_ = false;
  if (!cursor_) return;
  cursor_->reset();
  cursor_ = nullptr;
}

db::Statement* RecordFile::walk_statement(size_t key_index, size_t after_limit, unsigned joins) {
  KeyStatements& k = keys_[key_index];
  if (after_limit == 0 && joins == 0) return &k.first;
  const uint64_t slot = uint64_t{key_index} << 40 | uint64_t{joins} << 32 | after_limit;
  if (auto it = walks_.find(slot); it != walks_.end()) return &it->second;
  const std::string walk = after_limit == 0
                               ? k.first_sql
                               : k.after_unlimited_sql + " LIMIT " + std::to_string(after_limit);
  auto prepared =
      db_->prepare(joins == 0 ? walk : joined_walk_sql(def_, def_.keys[key_index], walk, joins));
  if (!prepared) return nullptr;
  return &walks_.emplace(slot, std::move(prepared.value())).first->second;
}

unsigned RecordFile::paying_joins() const {
  unsigned joins = 0;
  for (size_t r = 0; r < def_.references.size(); ++r) {
    const Reference& reference = def_.references[r];
    const KeyDef* key = find_key(*reference.file, reference.key_number);
    if (!key->is_rowid) continue;  // a key with duplicates would repeat the walk's records
    const RecordFile* peer = peers_(*reference.file);
    const auto key_index = static_cast<size_t>(key - reference.file->keys.data());
    if (peer && peer->buffer_ && peer->db_ && peer->pays_to_hold(key_index)) joins |= 1u << r;
  }
  return joins;
}

int32_t RecordFile::walk_batch(db::Statement& s, size_t key_index, uint8_t* key, size_t limit,
                               unsigned joins, bool duplicates_run) {
  // The files the joined records go to, their key, and where their columns begin.
  struct Joined {
    RecordFile* peer;
    size_t key_index;
    const FieldDef* field;
    int first_column;
  };
  std::array<Joined, 8> joined{};
  size_t joined_count = 0;
  int column = select_column_count(def_);
  for (size_t r = 0; r < def_.references.size() && joined_count < joined.size(); ++r) {
    if (!(joins & (1u << r))) continue;
    const Reference& reference = def_.references[r];
    RecordFile* peer = peers_(*reference.file);
    const KeyDef* peer_key = find_key(*reference.file, reference.key_number);
    joined[joined_count++] = {peer, static_cast<size_t>(peer_key - reference.file->keys.data()),
                              &def_.fields[reference.field], column};
    column += select_column_count(*reference.file);
    peer->make_room(duplicates_run ? kDuplicatesRun + 1 : limit);
  }
  // Read into the spare batch: a walk that finds nothing leaves the position and the batch
  // delivering as they were, as a stepping cursor does.
  const size_t length = def_.record_length;
  spare_records_.clear();
  spare_rowids_.clear();
  while (s.step()) {
    spare_records_.resize(spare_records_.size() + length);
    uint8_t* record = spare_records_.data() + spare_records_.size() - length;
    read_row(def_, s, record);
    spare_rowids_.push_back(needs_rowid_ ? s.column_int(rowid_column_) : 0);
    for (size_t j = 0; j < joined_count; ++j) {
      const Joined& to = joined[j];
      to.peer->hold_joined(to.key_index, s, to.first_column, field_value(*to.field, record));
    }
  }
  for (size_t j = 0; j < joined_count; ++j) {
    joined[j].peer->count_announced(joined[j].key_index, spare_rowids_.size());
  }
  const bool failed = !s.error().is_ok();
  s.reset();
  if (spare_rowids_.empty()) return failed ? RM_IO_ERROR : RM_END_OF_FILE;
  bool more = spare_rowids_.size() == limit;
  if (duplicates_run) more = end_run(key_index);
  drop_cursor();
  batch_records_.swap(spare_records_);
  batch_rowids_.swap(spare_rowids_);
  batch_active_ = true;
  batch_failed_ = failed;
  batch_more_ = more;
  batch_limit_ = limit;
  batch_key_ = key_index;
  batch_next_ = 1;
  refer(batch_records_.data(), batch_rowids_.size(), 0, joins);
  take_record(batch_records_.data(), batch_rowids_[0]);
  copy_key(def_, def_.keys[key_index], buffer_, key);
  return RM_OK;
}

bool RecordFile::end_run(size_t key_index) {
  const KeyDef& key = def_.keys[key_index];
  const size_t length = def_.record_length;
  const size_t count = spare_rowids_.size();
  std::array<uint8_t, kMaxKeyLength> first, other;
  copy_key(def_, key, spare_records_.data(), first.data());
  size_t run = 1;
  for (; run < count; ++run) {
    copy_key(def_, key, spare_records_.data() + run * length, other.data());
    if (std::memcmp(first.data(), other.data(), key_length(def_, key)) != 0) break;
  }
  if (run < kDuplicatesRun) return run < count;  // the record after the run, or the file's end
  // A run as long as the statement brings may go on: the record after it waits for the next.
  spare_records_.resize(run * length);
  spare_rowids_.resize(run);
  return true;
}

void RecordFile::refer(const uint8_t* records, size_t count, int depth, unsigned joined) {
  // The definitions' references go two files deep (index, request, patient); a deeper chain
  // would be a cycle.
  if (!peers_ || depth > 2) return;
  std::vector<int64_t> values(count);
  for (size_t r = 0; r < def_.references.size(); ++r) {
    if (joined & (1u << r)) continue;  // already read with the records
    const Reference& reference = def_.references[r];
    RecordFile* peer = peers_(*reference.file);
    if (!peer) continue;
    const FieldDef& field = def_.fields[reference.field];
    for (size_t i = 0; i < count; ++i) {
      values[i] = field_value(field, records + i * def_.record_length);
    }
    const std::span<const KeyDef> keys = reference.file->keys;
    for (size_t k = 0; k < keys.size(); ++k) {
      if (keys[k].number == reference.key_number) peer->offer(k, values, depth + 1);
    }
  }
}

void RecordFile::offer(size_t key_index, std::span<const int64_t> values, int depth) {
  Offer& offer = offered_[key_index];
  offer.values.assign(values.begin(), values.end());
  std::sort(offer.values.begin(), offer.values.end());
  offer.values.erase(std::unique(offer.values.begin(), offer.values.end()), offer.values.end());
  offer.depth = depth;
  count_announced(key_index, offer.values.size());
}

void RecordFile::count_announced(size_t key_index, size_t count) {
  Uses& uses = uses_[key_index];
  uses.announced += static_cast<uint32_t>(count);
  if (uses.announced > kUsesWindow) {
    uses.announced /= 2;
    uses.read /= 2;
  }
}

void RecordFile::make_room(size_t count) {
  if (held_rowids_.size() + count > kHeldLimit) drop_held();
}

void RecordFile::hold_joined(size_t key_index, const db::Statement& row, int first_column,
                             int64_t value, uint32_t marks) {
  auto& held = held_[key_index];
  if (held.contains(value)) return;
  // The join found none: the file has no record of that key.
  if (row.column_is_null(first_column + key_column(key_index))) {
    held.emplace(value, marks ? kKeptAbsent : kAbsent);
    return;
  }
  const auto place = static_cast<uint32_t>(held_rowids_.size());
  read_row(def_, row, next_held(), first_column);
  held.emplace(value, place | marks);
  held_rowids_.push_back(needs_rowid_ ? row.column_int(first_column + rowid_column_) : 0);
}

uint8_t* RecordFile::next_held() {
  // The store only grows: every byte of a record is written over by what is put there.
  const size_t at = held_rowids_.size() * def_.record_length;
  if (held_records_.size() < at + def_.record_length) held_records_.resize(at + def_.record_length);
  return held_records_.data() + at;
}

int RecordFile::key_column(size_t key_index) const {
  const size_t field = def_.keys[key_index].segments[0];
  int column = 0;
  for (size_t i = 0; i < field; ++i) column += def_.fields[i].type != FieldType::kBlank ? 1 : 0;
  return column;
}

void RecordFile::hold(size_t key_index, std::span<const int64_t> values, int depth) {
  if (!db_ || !buffer_) return;  // a file the module has not bound is never read
  std::vector<int64_t> wanted(values.begin(), values.end());
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  const auto& held = held_[key_index];
  std::erase_if(wanted, [&held](int64_t v) { return held.contains(v); });
  if (wanted.empty()) return;
  make_room(wanted.size());
  const size_t first = held_rowids_.size();
  if (!read_held(key_index, wanted)) {
    // The records asked for could not be read: their point reads fail as the read did, never
    // as records not there.
    drop_held();
    for (const int64_t v : wanted) held_[key_index].emplace(v, kFailed);
    return;
  }
  refer(held_records_.data() + first * def_.record_length, held_rowids_.size() - first, depth, 0);
}

Status RecordFile::read_held(size_t key_index, std::span<const int64_t> values) {
  const KeyDef& key = def_.keys[key_index];
  const FieldDef& field = def_.fields[key.segments[0]];
  const int column = key_column(key_index);
  db::Statement& s = held_reads_[key_index];
  if (!s.valid()) {
    auto prepared = db_->prepare(held_sql(def_, key));
    if (!prepared) return prepared.status();
    s = std::move(prepared.value());
  }
  auto& held = held_[key_index];
  for (size_t from = 0; from < values.size(); from += kWalkBatch) {
    const size_t n = std::min<size_t>(kWalkBatch, values.size() - from);
    const std::span<const int64_t> chunk = values.subspan(from, n);
    // A short list repeats its last value: one statement serves every size.
    for (size_t i = 0; i < kWalkBatch; ++i) {
      s.bind(static_cast<int>(i + 1), chunk[std::min(i, n - 1)]);
    }
    while (s.step()) {
      // Duplicates come first to last: the first is the one a get-equal finds.
      const int64_t value = s.column_int(column);
      if (held.contains(value)) continue;
      const auto place = static_cast<uint32_t>(held_rowids_.size());
      uint8_t* record = next_held();
      read_row(def_, s, record);
      held.emplace(field_value(field, record), place);
      held_rowids_.push_back(needs_rowid_ ? s.column_int(rowid_column_) : 0);
    }
    Status error = s.error();
    s.reset();
    if (!error) return error;
    for (const int64_t v : chunk) held.try_emplace(v, kAbsent);
  }
  return Status::ok();
}

void RecordFile::drop_held() {
  for (auto& held : held_) held.clear();
  for (auto& kept : kept_by_key_) kept.clear();
  held_rowids_.clear();  // the records' store keeps its bytes for the next
}

}  // namespace zelko::records
