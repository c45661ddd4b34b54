// Moving one record between its fixed layout and a table row, as a file's definition says.
// Every statement the record manager runs selects the same columns: each field that has a
// column, in the definition's order, then the blob column when the file has one, then the rowid
// when a key has duplicates to order by it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/db/database.h"
#include "host/records/record_definition.h"

// Used only inside the host library: bound directly, without symbol interposition.
#pragma GCC visibility push(hidden)

namespace zelko::records {

// "col1, col2, ..., blob, rowid": the select list every statement of the file uses, each
// column of the table name given when one is.
std::string select_list(const FileDef& file, std::string_view table = {});
// Whether the select list ends with the rowid: not when every key is the rowid itself.
bool selects_rowid(const FileDef& file);
// Number of columns select_list names.
int select_column_count(const FileDef& file);

// Writes every byte of the record from the row the statement is on: fields at their offsets,
// text blank-padded and cut to its width, bytes the definition does not name zero. A blob of
// the wrong size or a count above the limit is read safely: never more than max_items items,
// never past the record, missing bytes zero. The record's columns begin at first_column.
void read_row(const FileDef& file, const db::Statement& row, uint8_t* record, int first_column = 0);

// Copies the key's segments from the record into the key buffer.
void copy_key(const FileDef& file, const KeyDef& key, const uint8_t* record, uint8_t* key_buffer);

// Binds the key's segment values, read from a key buffer, to parameters first, first + 1, ...
// Returns the next free parameter index.
int bind_key(const FileDef& file, const KeyDef& key, const uint8_t* key_buffer,
             db::Statement& statement, int first);

// Binds every column of the record to parameters 1, 2, ... in select-list order (without the
// rowid), for inserts. Text is taken up to its first NUL with trailing blanks trimmed.
void bind_record(const FileDef& file, const uint8_t* record, db::Statement& statement);

// The value of an integer field of a record.
int64_t field_value(const FieldDef& field, const uint8_t* record);
// The text of a text field: up to its first NUL, trailing blanks trimmed.
std::string_view field_text(const FieldDef& field, const uint8_t* record);

#pragma GCC visibility pop

}  // namespace zelko::records
