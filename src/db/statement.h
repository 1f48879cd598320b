#pragma once
// A statement object of the run: an SQL text held as lines numbered from 0, replaced whole or one
// line at a time, then either opened as a query and read row by row by column name, or executed
// as a command, and closed. Changing the text closes an open statement.

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/database.h"

namespace db {

class Statement {
 public:
  // `name` ("SQLQuery1") names the statement in messages and in the verbose trace, which goes to
  // `verbose` when it is not null.
  Statement(std::string name, Database& database, std::ostream* verbose = nullptr,
            std::vector<std::string> lines = {});

  const std::string& name() const { return name_; }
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
  const Value& FieldByName(std::string_view column) const;

  // Runs the text as a command.
  void ExecSQL();
  void Close();

 private:
  std::string Send();
  [[noreturn]] void Fail(std::string_view what) const;

  std::string name_;
  Database& database_;
  std::ostream* verbose_;
  std::vector<std::string> lines_;
  std::string sent_;
  std::unique_ptr<Cursor> cursor_;
  bool eof_ = true;
};

}  // namespace db
