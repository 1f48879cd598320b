/*
 * Rewrites Oracle-dialect statements for PostgreSQL or SQLite with a small lexer rather than with
 * text search. RewriteForDialect strips "--" comments, then replaces sysdate, then to_char (SQLite
 * only), then turns a single "where rownum <= E" into a trailing limit clause. Each step lexes its
 * input again and copies the text between the tokens it changes, so spacing and case outside those
 * tokens stay as written. Any text a step cannot rewrite throws a platform::Failure that quotes
 * the statement.
 */
#include "campaign_db/dialect.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <fmt/format.h>

#include "db/product.h"
#include "platform/failure.h"

namespace campaign_db {
namespace {

// begin and end are byte offsets into the lexed text, end one past the last character; comparisons
// use lower, so keywords match in any case.
struct Token {
  enum Kind { kWord, kNumber, kString, kQuotedName, kSymbol } kind;
  std::size_t begin;
  std::size_t end;
  std::string lower;  // the token's text in lower case
};

std::string Lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
  return result;
}

// A leading digit makes a number instead, because Lex tests for a digit first; digits inside a
// word such as t12 stay part of it.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#'; }

// The end of a quoted string or name starting at `begin`, doubled quotes included.
std::size_t QuotedEnd(std::string_view sql, std::size_t begin) {
  const char quote = sql[begin];
  std::size_t i = begin + 1;
  while (i < sql.size()) {
    if (sql[i] == quote) {
      // A doubled quote is an escaped quote: in 'it''s' the scan skips both and ends after the
      // final quote.
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  throw platform::Failure(fmt::format("unterminated {} in: {}", quote == '\'' ? "string" : "quoted name", sql));
}

// The text without "--" comments; the line ends stay.
std::string StripComments(std::string_view sql) {
  std::string result;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    // Quoted text is copied whole, so a "--" inside a string or quoted name is not taken for a
    // comment.
    if (c == '\'' || c == '"') {
      const std::size_t end = QuotedEnd(sql, i);
      result.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else {
      result += c;
      ++i;
    }
  }
  return result;
}

std::vector<Token> Lex(std::string_view sql) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // Any other character is a one-character symbol, such as "(", "," or ";"; only the five pairs
    // listed become two-character symbols. Whitespace never yields a token.
    Token token{Token::kSymbol, i, i + 1, {}};
    if (c == '\'' || c == '"') {
      token.kind = c == '\'' ? Token::kString : Token::kQuotedName;
      token.end = QuotedEnd(sql, i);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      token.kind = Token::kNumber;
      // Digits and dots are taken together, so "1.5" is one number token.
      while (token.end < sql.size() && (std::isdigit(static_cast<unsigned char>(sql[token.end])) || sql[token.end] == '.')) {
        ++token.end;
      }
    } else if (IsWordChar(c)) {
      token.kind = Token::kWord;
      while (token.end < sql.size() && IsWordChar(sql[token.end])) ++token.end;
    } else if (i + 1 < sql.size()) {
      const std::string_view pair = sql.substr(i, 2);
      if (pair == "<=" || pair == ">=" || pair == "<>" || pair == "!=" || pair == "||") token.end = i + 2;
    }
    token.lower = Lower(sql.substr(token.begin, token.end - token.begin));
    i = token.end;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

bool IsWord(const Token& token, std::string_view lower) { return token.kind == Token::kWord && token.lower == lower; }

// Index of the parenthesis closing the one at `open`.
std::size_t ClosingParenthesis(const std::vector<Token>& tokens, std::size_t open, std::string_view sql) {
  // Parentheses inside strings are string tokens, so they never change the depth.
  int depth = 0;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    if (tokens[i].lower == "(") ++depth;
    if (tokens[i].lower == ")" && --depth == 0) return i;
  }
  throw platform::Failure(fmt::format("unbalanced parentheses in: {}", sql));
}

// Replaces the word sysdate everywhere.
std::string RewriteSysdate(const std::string& sql, Dialect dialect) {
  // Only word tokens match, so "sysdate" inside a string or as part of a longer word is left
  // alone; localtimestamp(0) drops fractional seconds.
  const std::string_view now = dialect == Dialect::kSqlite ? "datetime('now','localtime')" : "localtimestamp(0)";
  std::string result;
  std::size_t copied = 0;
  for (const Token& token : Lex(sql)) {
    if (!IsWord(token, "sysdate")) continue;
    result.append(sql, copied, token.begin - copied);
    result += now;
    copied = token.end;
  }
  return result + sql.substr(copied);
}

// to_char(x, 'dd.mm.yyyy') becomes strftime('%d.%m.%Y', x) for SQLite; PostgreSQL has to_char.
std::string RewriteToChar(const std::string& sql, Dialect dialect) {
  if (dialect != Dialect::kSqlite) return sql;
  const std::vector<Token> tokens = Lex(sql);
  std::string result;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!IsWord(tokens[i], "to_char")) continue;
    if (i + 1 >= tokens.size() || tokens[i + 1].lower != "(") {
      throw platform::Failure(fmt::format("cannot rewrite to_char without arguments for sqlite in: {}", sql));
    }
    const std::size_t close = ClosingParenthesis(tokens, i + 1, sql);
    // The format is the last argument: a string right before the closing parenthesis, after a comma.
    const bool has_format = close >= i + 5 && tokens[close - 1].kind == Token::kString && tokens[close - 2].lower == ",";
    if (!has_format || tokens[close - 1].lower != "'dd.mm.yyyy'") {
      throw platform::Failure(fmt::format(
          "cannot rewrite to_char for sqlite unless its format is 'dd.mm.yyyy', in: {}", sql));
    }
    // The argument may span several tokens: to_char(date_update, 'dd.mm.yyyy') becomes
    // strftime('%d.%m.%Y', date_update).
    const std::string argument = sql.substr(tokens[i + 2].begin, tokens[close - 3].end - tokens[i + 2].begin);
    result.append(sql, copied, tokens[i].begin - copied);
    result += fmt::format("strftime('%d.%m.%Y', {})", argument);
    copied = tokens[close].end;
    // Jumping to close keeps the loop from finding a to_char nested inside the call that has just
    // been rewritten.
    i = close;
  }
  return result + sql.substr(copied);
}

// "where rownum <= E [and ...]" of an insert ... select becomes "[where ...] limit max(0, (E))".
std::string RewriteRownum(const std::string& sql, Dialect dialect) {
  const std::vector<Token> tokens = Lex(sql);
  const auto rownum = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return IsWord(t, "rownum"); });
  if (rownum == tokens.end()) return sql;
  const auto fail = [&](std::string_view why) -> platform::Failure {
    return platform::Failure(fmt::format("cannot rewrite rownum for {}: {}, in: {}", DialectName(dialect), why, sql));
  };
  const std::size_t at = static_cast<std::size_t>(rownum - tokens.begin());
  // tokens is not empty here because rownum was found, so front() is valid.
  if (!IsWord(tokens.front(), "insert")) throw fail("it is only rewritten in an insert ... select");
  if (at == 0 || !IsWord(tokens[at - 1], "where")) throw fail("it must follow where");
  if (at + 2 >= tokens.size() || tokens[at + 1].lower != "<=") throw fail("it must be compared with <=");
  if (std::count_if(rownum + 1, tokens.end(), [](const Token& t) { return IsWord(t, "rownum"); }) > 0) {
    throw fail("it may appear once");
  }

  // The bound runs to the first top-level conjunction or clause after it.
  const std::size_t bound_first = at + 2;
  std::size_t stop = bound_first;
  int depth = 0;
  // The bound stops at a top-level "and", "or", "order", "group", "union" or "having", or at ";".
  // A ")" that closes a parenthesis opened before the bound makes the depth negative and fails.
  for (; stop < tokens.size(); ++stop) {
    const Token& token = tokens[stop];
    if (token.lower == "(") ++depth;
    if (token.lower == ")") --depth;
    if (depth < 0) throw fail("the where clause ends inside parentheses");
    if (depth == 0 && token.kind == Token::kWord &&
        (token.lower == "and" || token.lower == "or" || token.lower == "order" || token.lower == "group" ||
         token.lower == "union" || token.lower == "having")) {
      break;
    }
    if (depth == 0 && token.lower == ";") break;
  }
  if (stop == bound_first) throw fail("the bound is missing");
  // Only "and", ";" or the end of the text may follow the bound; "or" or a following clause would
  // change what the limit applies to.
  if (stop < tokens.size() && !IsWord(tokens[stop], "and") && tokens[stop].lower != ";") {
    throw fail(fmt::format("it is followed by {}", tokens[stop].lower));
  }
  const std::string bound = sql.substr(tokens[bound_first].begin, tokens[stop - 1].end - tokens[bound_first].begin);

  std::string result;
  if (stop < tokens.size() && IsWord(tokens[stop], "and")) {
    if (stop + 1 == tokens.size()) throw fail("and ends the statement");
    // Keep "where" for the conjuncts that follow the bound.
    result = sql.substr(0, rownum->begin) + sql.substr(tokens[stop + 1].begin);
  } else {
    // With no conjunct after the bound, the whole where clause goes: from "where" to the bound's
    // last token.
    result = sql.substr(0, tokens[at - 1].begin) + sql.substr(tokens[stop - 1].end);
  }
  // Trailing blanks and semicolons go, so the limit clause ends the statement.
  while (!result.empty() && (std::isspace(static_cast<unsigned char>(result.back())) || result.back() == ';')) {
    result.pop_back();
  }
  const std::string_view largest = dialect == Dialect::kSqlite ? "max" : "greatest";
  // The 0 floor keeps the limit from going negative when the list already holds more rows than the
  // bound, such as 6000 - 6200 giving limit 0.
  return fmt::format("{}\nlimit {}(0, ({}))", result, largest, bound);
}

}  // namespace

std::span<const Dialect> Dialects() {
  // ParseDialect tries the dialects in this order.
  static constexpr Dialect kDialects[] = {Dialect::kOracle, Dialect::kPostgreSql, Dialect::kSqlite};
  return kDialects;
}

std::string_view DialectName(Dialect dialect) {
  switch (dialect) {
    case Dialect::kOracle: return "oracle";
    case Dialect::kPostgreSql: return "postgresql";
    case Dialect::kSqlite: return "sqlite";
  }
  // Only a value outside the three enumerators reaches here.
  return "unknown";
}

std::optional<Dialect> ParseDialect(std::string_view name) {
  for (const Dialect dialect : Dialects()) {
    if (name == DialectName(dialect)) return dialect;
  }
  return std::nullopt;
}

Dialect DialectOfDbms(std::string_view dbms_name) {
  // The product's dialect text goes through ParseDialect, so it has to be one of the three names.
  if (const std::optional<Dialect> dialect = ParseDialect(db::ProductNamed(dbms_name).dialect)) return *dialect;
  throw platform::Failure(fmt::format(
      "no SQL dialect is known for the database product '{}': set dialect in [campaign] to oracle, postgresql or sqlite",
      dbms_name));
}

std::string RewriteForDialect(std::string_view oracle_sql, Dialect dialect) {
  // Oracle text is returned untouched, its comments included.
  if (dialect == Dialect::kOracle) return std::string(oracle_sql);
  // Comments go first because Lex knows nothing of them: "--where rownum <= 4000 ..." would
  // otherwise lex as "-", "-", where, rownum and count as a second rownum.
  std::string sql = StripComments(oracle_sql);
  sql = RewriteSysdate(sql, dialect);
  sql = RewriteToChar(sql, dialect);
  return RewriteRownum(sql, dialect);
}

std::string SelectOfInsert(std::string_view insert_sql) {
  const std::string sql = StripComments(insert_sql);
  const std::vector<Token> tokens = Lex(sql);
  // Comments are stripped before lexing, so a select inside a "--" line is never found. From the
  // month-start insert this returns the text from "select t12.user_id, t12.phone, sysdate" to the
  // end.
  const auto select = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return IsWord(t, "select"); });
  // tokens.empty() is tested first so that front() is never called on empty text.
  if (tokens.empty() || !IsWord(tokens.front(), "insert") || select == tokens.end()) {
    throw platform::Failure(fmt::format("not an insert ... select: {}", insert_sql));
  }
  return sql.substr(select->begin);
}

}  // namespace campaign_db
