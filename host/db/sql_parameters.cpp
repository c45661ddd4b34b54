/*
 * Rewrites ? parameters as $n, and judges from the text alone whether a statement only reads. Both
 * jobs scan from left to right and use the same two helpers to jump over quoted parts and
 * comments, so that a ? or a keyword inside them does not count. The rewriting copies those parts
 * unchanged, while the judging puts a blank in their place.
 */
#include "host/db/sql_parameters.h"

#include <algorithm>
#include <cctype>

namespace zelko::db::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the quoted text or name that starts at `at` (a doubled quote stays inside).
size_t end_of_quoted(std::string_view sql, size_t at) {
  const char quote = sql[at];
  size_t i = at + 1;
  while (i < sql.size()) {
    if (sql[i] == quote) {
      // In 'it''s' the doubled quote is passed as a pair; taking its first half for the end would
      // split the text in two.
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return sql.size();
}

// The end of the comment that starts at `at`, or `at` when none starts there.
size_t end_of_comment(std::string_view sql, size_t at) {
  if (sql.substr(at, 2) == "--") {
    const size_t end = sql.find('\n', at);
    return end == std::string_view::npos ? sql.size() : end + 1;
  }
  if (sql.substr(at, 2) == "/*") {
    const size_t end = sql.find("*/", at + 2);
    return end == std::string_view::npos ? sql.size() : end + 2;
  }
  return at;
}

// Each quoted part or comment becomes one blank, so that the words on its two sides do not join
// into another.
std::string upper_words(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  for (size_t i = 0; i < sql.size();) {
    if (sql[i] == '\'' || sql[i] == '"') {
      i = end_of_quoted(sql, i);
      out += ' ';
      continue;
    }
    if (const size_t end = end_of_comment(sql, i); end != i) {
      i = end;
      out += ' ';
      continue;
    }
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
    ++i;
  }
  return out;
}

bool is_word_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Finds whole words only: UPDATE is not found in LAST_UPDATE or UPDATED, and the search goes on
// behind such a hit.
bool has_word(const std::string& text, std::string_view word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !is_word_character(text[at - 1]);
    const size_t end = at + word.size();
    const bool ends = end == text.size() || !is_word_character(text[end]);
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

// From a = ?2 AND b = ? comes a = $2 AND b = $3, with parameters at 3; a repeated ?2 stays $2.
NumberedSql number_parameters(std::string_view sql) {
  NumberedSql out;
  out.text.reserve(sql.size() + 8);
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const size_t end = end_of_quoted(sql, i);
      out.text.append(sql.substr(i, end - i));
      i = end;
      continue;
    }
    if (const size_t end = end_of_comment(sql, i); end != i) {
      out.text.append(sql.substr(i, end - i));
      i = end;
      continue;
    }
    if (c != '?') {
      out.text += c;
      ++i;
      continue;
    }
    size_t end = i + 1;
    int number = 0;
    while (end < sql.size() && is_digit(sql[end])) number = number * 10 + (sql[end++] - '0');
    // A bare ? takes the number after the highest one used so far.
    if (end == i + 1) number = out.parameters + 1;
    out.parameters = std::max(out.parameters, number);
    out.text += '$';
    out.text += std::to_string(number);
    i = end;
  }
  return out;
}

bool reads_only(std::string_view sql) {
  const std::string text = upper_words(sql);
  // Brackets are skipped too, so that (SELECT ...) counts as a query.
  size_t first = text.find_first_not_of(" \t\r\n(");
  if (first == std::string::npos) return false;
  const std::string_view head = std::string_view(text).substr(first);
  const bool query = head.starts_with("SELECT") || head.starts_with("VALUES") ||
                     head.starts_with("WITH") || head.starts_with("SHOW");
  if (!query) return false;
  // The opening word alone does not settle it: WITH gone AS (DELETE ...) SELECT ... starts like a
  // query and still writes.
  for (const char* word : {"INSERT", "UPDATE", "DELETE"}) {
    if (has_word(text, word)) return false;
  }
  return !has_word(text, "SHARE");  // FOR SHARE; FOR UPDATE fell out above
}

}  // namespace zelko::db::detail
