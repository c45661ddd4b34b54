/*
 * Runs one SQL statement on a PostgreSQL server. Bound values wait in the cursor until the first
 * step, which prepares the statement if needed, executes it and keeps the whole result; later
 * steps only move row_, and the column readers decode that row. reset drops the result and the
 * bindings but keeps the prepared statement for the next run. Binary or text is chosen for the
 * whole result when the statement is prepared, so the readers handle both.
 */
#include <cstdlib>
#include <cstring>

#include "host/db/postgres_backend.h"
#include "host/db/sql_parameters.h"

namespace zelko::db::detail {
namespace {

// The server's type numbers (pg_type.oid) of the values read and sent here.
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kName = 19;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kText = 25;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kBpchar = 1042;
constexpr Oid kVarchar = 1043;

// Whether a column of this type is read in binary (anything else, numeric above all, makes the
// statement's results come as text).
bool binary_readable(Oid type) {
  switch (type) {
    case kBool:
    case kBytea:
    case kName:
    case kInt8:
    case kInt2:
    case kInt4:
    case kText:
    case kOid:
    case kFloat4:
    case kFloat8:
    case kBpchar:
    case kVarchar:
      return true;
    default:
      return false;
  }
}

bool is_text(Oid type) {
  return type == kText || type == kVarchar || type == kBpchar || type == kName;
}

uint64_t big_endian(const char* at, int bytes) {
  uint64_t v = 0;
  // Binary values arrive highest byte first: 01 02 gives 1 * 256 + 2 = 258. The cast stops bytes
  // above 127 from being sign-extended into the higher bits.
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(at[i]);
  return v;
}

double binary_double(const char* at, Oid type) {
  if (type == kFloat4) {
    const auto bits = static_cast<uint32_t>(big_endian(at, 4));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  const uint64_t bits = big_endian(at, 8);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// A number read from text as SQLite reads one: leading digits, a fraction cut off.
int64_t text_integer(const char* text) {
  if (text[0] == 't' && text[1] == '\0') return 1;  // a boolean sent as text
  char* end = nullptr;
  const long long whole = std::strtoll(text, &end, 10);
  // strtoll stops at the point or exponent: "12.7" is read again as a double and cut to 12, and
  // "1e3" gives 1000 instead of 1. Plain integers skip the double, which could not hold all 64
  // bits exactly.
  if (end && (*end == '.' || *end == 'e' || *end == 'E')) {
    return static_cast<int64_t>(std::strtod(text, nullptr));
  }
  return whole;
}

// Turns "\x4a4B" into the two bytes 4a and 4b. Text without the prefix is returned unchanged, a
// character that is no hex digit counts as 0, and an odd last digit is dropped.
std::string hex_decoded(std::string_view text) {
  std::string bytes;
  if (!text.starts_with("\\x")) return std::string(text);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  bytes.reserve((text.size() - 2) / 2);
  for (size_t i = 2; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<char>(nibble(text[i]) << 4 | nibble(text[i + 1])));
  }
  return bytes;
}

std::string number_text(double value) {
  char buffer[32];
  // Fifteen digits show 0.1 as "0.1"; the seventeen that bind_double uses would show its rounding
  // error.
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

}  // namespace

PostgresCursor::PostgresCursor(PostgresConnection& connection, std::string_view sql)
    : connection_(connection), sql_(sql), read_only_(reads_only(sql)) {
  NumberedSql numbered = number_parameters(sql);
  numbered_ = std::move(numbered.text);
  parameters_.resize(static_cast<size_t>(numbered.parameters));
}

// The server statement is dropped only if it belongs to the present connection and that connection
// still works; after a reconnection its name means nothing there.
PostgresCursor::~PostgresCursor() {
  PQclear(result_);
  if (!server_name_.empty() && prepared_generation_ == connection_.generation() &&
      PQstatus(connection_.conn()) == CONNECTION_OK) {
    PQclear(PQexec(connection_.conn(), ("DEALLOCATE " + server_name_).c_str()));
  }
}

// Indexes count from 1. With two parameters, 0 and 3 give null, and the bind methods then do
// nothing.
PostgresCursor::Parameter* PostgresCursor::parameter(int index) {
  if (index < 1 || static_cast<size_t>(index) > parameters_.size()) return nullptr;
  return &parameters_[static_cast<size_t>(index) - 1];
}

void PostgresCursor::bind_int(int index, int64_t value) {
  if (Parameter* p = parameter(index)) *p = {std::to_string(value), kInt8, false, false};
}

void PostgresCursor::bind_double(int index, double value) {
  if (Parameter* p = parameter(index)) {
    char buffer[32];
    // Seventeen significant digits are enough for a double to come back exactly the same.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    *p = {buffer, kFloat8, false, false};
  }
}

void PostgresCursor::bind_text(int index, std::string_view text) {
  // Left to the server to type from where it stands, as a quoted text would be.
  if (Parameter* p = parameter(index)) *p = {std::string(text), 0, false, false};
}

// Sent in binary with its length, so it may hold NUL bytes, unlike a text.
void PostgresCursor::bind_blob(int index, const void* data, size_t size) {
  if (Parameter* p = parameter(index)) {
    *p = {std::string(static_cast<const char*>(data), size), kBytea, false, true};
  }
}

void PostgresCursor::bind_null(int index) {
  // A default Parameter is null and has no type.
  if (Parameter* p = parameter(index)) *p = {};
}

// Prepares the statement under a new name and asks the server for its result columns. server_name_
// is set only after both succeed, so after a failure it stays empty and the next execute prepares
// again.
Status PostgresCursor::prepare_on_server() {
  PGconn* conn = connection_.conn();
  // One made on an earlier connection went with it.
  if (!server_name_.empty() && prepared_generation_ == connection_.generation()) {
    PQclear(PQexec(conn, ("DEALLOCATE " + server_name_).c_str()));
  }
  server_name_.clear();
  prepared_types_.clear();
  // A null says nothing about its type, so the server is left to infer one.
  for (const Parameter& p : parameters_) prepared_types_.push_back(p.null ? 0 : p.type);
  const std::string name = connection_.next_statement_name();
  PGresult* made = PQprepare(conn, name.c_str(), numbered_.c_str(),
                             static_cast<int>(prepared_types_.size()), prepared_types_.data());
  if (!made || PQresultStatus(made) != PGRES_COMMAND_OK) {
    Status s = connection_.failure(made, sql_);
    PQclear(made);
    return s;
  }
  PQclear(made);
  PGresult* described = PQdescribePrepared(conn, name.c_str());
  if (!described || PQresultStatus(described) != PGRES_COMMAND_OK) {
    Status s = connection_.failure(described, sql_);
    PQclear(described);
    PQclear(PQexec(conn, ("DEALLOCATE " + name).c_str()));
    return s;
  }
  binary_results_ = true;
  for (int i = 0; i < PQnfields(described); ++i) {
    // One column outside the list is enough: an int8 beside a numeric makes both come as text.
    binary_results_ = binary_results_ && binary_readable(PQftype(described, i));
  }
  PQclear(described);
  server_name_ = name;
  prepared_generation_ = connection_.generation();
  return Status::ok();
}

Status PostgresCursor::execute() {
  // Made again when a parameter is bound as another type than the statement was made for.
  bool retype = server_name_.empty() || prepared_generation_ != connection_.generation();
  for (size_t i = 0; i < parameters_.size() && !retype; ++i) {
    const Parameter& p = parameters_[i];
    // A parameter made as int8 and now bound as a double needs a new statement. A null or a text
    // fits the old one, as does a number where the server chose the type, since it travels as text
    // and is parsed there.
    retype = !p.null && p.type != 0 && prepared_types_[i] != 0 && p.type != prepared_types_[i];
  }
  if (retype) {
    if (Status s = prepare_on_server(); !s) return s;
  }
  const size_t n = parameters_.size();
  std::vector<const char*> values(n);
  std::vector<int> lengths(n), formats(n);
  for (size_t i = 0; i < n; ++i) {
    const Parameter& p = parameters_[i];
    // The null pointer left in values is how libpq is told of an SQL NULL.
    if (p.null) continue;
    // libpq ignores the length of a text parameter and reads up to the first NUL, so the rest
    // would be lost silently.
    if (!p.binary && p.value.find('\0') != std::string::npos) {
      return Status::invalid("database: parameter " + std::to_string(i + 1) +
                             " is a text holding a NUL byte, which the server cannot keep");
    }
    values[i] = p.value.c_str();
    lengths[i] = static_cast<int>(p.value.size());
    formats[i] = p.binary ? 1 : 0;
  }
  result_ = PQexecPrepared(connection_.conn(), server_name_.c_str(), static_cast<int>(n),
                           values.data(), lengths.data(), formats.data(), binary_results_ ? 1 : 0);
  const ExecStatusType status = result_ ? PQresultStatus(result_) : PGRES_FATAL_ERROR;
  if (status == PGRES_TUPLES_OK) {
    rows_ = PQntuples(result_);
  } else if (status == PGRES_COMMAND_OK) {
    rows_ = 0;
    // The result is kept even without rows, so another step before reset does not run the write
    // again.
    connection_.count_changes(result_);
  } else {
    Status s = connection_.failure(result_, sql_);
    PQclear(result_);
    result_ = nullptr;
    return s;
  }
  const int columns = PQnfields(result_);
  types_.resize(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) types_[static_cast<size_t>(i)] = PQftype(result_, i);
  // One slot per column, so converting one column leaves a view of another intact.
  converted_.assign(static_cast<size_t>(columns), std::string());
  row_ = -1;
  return Status::ok();
}

// With two rows, row_ goes from -1 to 0 and 1 and then rests at 2, where each further call returns
// false until reset. An ok error means the end of the rows; any other means that execution failed.
bool PostgresCursor::step(Status& error) {
  if (!result_) {
    if (Status s = execute(); !s) {
      error = std::move(s);
      return false;
    }
  }
  if (row_ + 1 < rows_) {
    ++row_;
    return true;
  }
  row_ = rows_;
  error = Status::ok();
  return false;
}

void PostgresCursor::reset() {
  PQclear(result_);
  result_ = nullptr;
  rows_ = 0;
  row_ = -1;
  // Bindings do not survive a reset: a parameter not bound again is sent as null.
  for (Parameter& p : parameters_) p = {};
}

std::string_view PostgresCursor::value(int column) const {
  return std::string_view(PQgetvalue(result_, row_, column),
                          static_cast<size_t>(PQgetlength(result_, row_, column)));
}

// Also true before the first step and past the last row. The readers ask this first, because
// value() checks neither the result nor the row.
bool PostgresCursor::column_is_null(int column) const {
  return !result_ || row_ < 0 || row_ >= rows_ || PQgetisnull(result_, row_, column);
}

int64_t PostgresCursor::column_int(int column) const {
  if (column_is_null(column)) return 0;
  const char* at = PQgetvalue(result_, row_, column);
  if (!binary_results_) return text_integer(at);
  switch (type(column)) {
    case kInt8:
      return static_cast<int64_t>(big_endian(at, 8));
    case kInt4:
      // Narrowed to 32 bits first to restore the sign: FFFFFFFF becomes -1. An Oid is unsigned, so
      // below it stays 4294967295.
      return static_cast<int32_t>(big_endian(at, 4));
    case kInt2:
      return static_cast<int16_t>(big_endian(at, 2));
    case kOid:
      return static_cast<int64_t>(big_endian(at, 4));
    case kBool:
      return at[0] != 0 ? 1 : 0;
    case kFloat4:
    case kFloat8:
      return static_cast<int64_t>(binary_double(at, type(column)));
    case kBytea:
      return 0;
    default:
      // Text types land here; libpq ends each value with a zero byte, binary ones too, so it can
      // be parsed as a C string.
      return text_integer(at);
  }
}

double PostgresCursor::column_double(int column) const {
  if (column_is_null(column)) return 0;
  const char* at = PQgetvalue(result_, row_, column);
  if (!binary_results_) return std::strtod(at, nullptr);
  switch (type(column)) {
    case kFloat4:
    case kFloat8:
      return binary_double(at, type(column));
    case kBytea:
      return 0;
    default:
      if (is_text(type(column))) return std::strtod(at, nullptr);
      // Integers, booleans and Oids share the decoding in column_int.
      return static_cast<double>(column_int(column));
  }
}

// Returns a view into the result where the bytes can serve as they are, else into the column's
// slot in converted_. Either way it must not be used after reset.
std::string_view PostgresCursor::column_text(int column) const {
  if (column_is_null(column)) return {};
  const Oid t = type(column);
  if (!binary_results_ || is_text(t) || t == kBytea) return value(column);
  std::string& made = converted_[static_cast<size_t>(column)];
  made = (t == kFloat4 || t == kFloat8) ? number_text(column_double(column))
                                        : std::to_string(column_int(column));
  return made;
}

std::string_view PostgresCursor::column_blob(int column) const {
  if (column_is_null(column)) return {};
  // Only a bytea sent as text needs decoding; in a binary result column_text already returns its
  // raw bytes.
  if (!binary_results_ && type(column) == kBytea) {
    std::string& made = converted_[static_cast<size_t>(column)];
    made = hex_decoded(value(column));
    return made;
  }
  return column_text(column);
}

// Zero until the first step has executed the statement, and again after reset.
int PostgresCursor::column_count() const { return result_ ? PQnfields(result_) : 0; }

}  // namespace zelko::db::detail
