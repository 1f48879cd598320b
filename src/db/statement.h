#pragma once
// A statement object of the run: an SQL text held as lines numbered from 0, replaced whole or one
// line at a time, then either opened as a query and read row by row by column name, or executed
// as a command, and closed. Changing the text closes an open statement.

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/database.h"
#include "db/value.h"

namespace db {

class Statement;

// A column of a statement's current row. Reading it as a number that it is not fails naming the
// statement, its text and the column.
class Field {
 public:
  Field(const Statement& statement, std::string column, const Value& value)
      : statement_(statement), column_(std::move(column)), value_(value) {}

  const Value& value() const { return value_; }
  bool IsNull() const { return value_.IsNull(); }
  std::string AsText() const { return value_.AsText(); }
  std::int64_t AsInteger() const;

 private:
  const Statement& statement_;
  std::string column_;
  const Value& value_;
};

// A statement's text on one line, its line ends made blanks: for messages and listings.
std::string OnOneLine(std::string text);

class Statement {
 public:
  // `name` ("SQLQuery1") names the statement in messages and in the verbose trace, which goes to
  // `verbose` when it is not null.
  Statement(std::string name, Database& database, std::ostream* verbose = nullptr,
            std::vector<std::string> lines = {});

  const std::string& name() const { return name_; }
  // Where the verbose trace goes from now on; nullptr: nowhere.
  void SetVerbose(std::ostream* verbose) { verbose_ = verbose; }
  const std::vector<std::string>& lines() const { return lines_; }
  // The lines joined by line ends, as stored.
  std::string Text() const;

  void SetText(std::vector<std::string> lines);
  void SetText(std::string single_line);
  // Replaces line `index`, which must exist.
  void SetLine(std::size_t index, std::string text);

  // Runs the text as a query and stands on its first row (at the end when there is none).
  void Open();
  bool Active() const { return cursor_ != nullptr; }
  bool Eof() const { return eof_; }
  void Next();
  // The named column (case-insensitive) of the current row.
  Field FieldByName(std::string_view column) const;

  // Runs the text as a command: the rows it changed, where the driver can tell.
  std::optional<std::int64_t> ExecSQL();
  void Close();

 private:
  friend class Field;

  // Sends the text through the database's rewrite, noting the text sent in `scope`.
  std::string Send(platform::FailureScope& scope);
  // Failure context naming the database, this statement, its text as last sent and `action`.
  platform::FailureContext Context(std::string action) const;

  std::string name_;
  Database& database_;
  std::ostream* verbose_;
  std::vector<std::string> lines_;
  std::string sent_;
  // Context("reading rows failed") for the text opened, made once for every row Next() reads.
  platform::FailureContext reading_context_;
  std::unique_ptr<Cursor> cursor_;
  bool eof_ = true;
};

}  // namespace db
