/*
 * Drives the INI reader through a table of texts. Read turns each text into one line per key
 * handed back, with its line number, section and key. When the reader throws at a bad line, Read
 * ends its output with that error. Only sections "a" and "b" are known, so any other name brings
 * the unknown-section error. Each expected output also shows which keys came before a stop.
 */
#include "app/ini_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/failure.h"

namespace app {
namespace {

// What the reader makes of `text`: "line:section.key=value" for each key, one a line, then
// "error line: message" when it stops at a bad line.
std::string Read(const std::string& text) {
  // Only these two names are known; any other section, even "[ a ]" with blanks, makes the reader
  // throw.
  constexpr std::string_view kSections[] = {"a", "b"};
  std::string result;
  try {
    // The callback runs once per key in file order, so keys read before a bad line are already in
    // result when the failure arrives.
    ReadIniText("text", text, kSections, [&](const IniEntry& entry) {
      result += std::to_string(entry.line) + ":" + std::string(entry.section) + "." + std::string(entry.key) + "=" +
                std::string(entry.value) + "\n";
    });
  } catch (const platform::Failure& failure) {
    // The failure's file field is "name:line", here for example "text:4"; the part after the first
    // colon is the line number printed after "error".
    const std::string& where = failure.context().file;
    EXPECT_TRUE(where.starts_with("text:")) << where;
    result += "error " + where.substr(where.find(':') + 1) + ": " + failure.context().cause;
  }
  // Returns "" when the text holds neither keys nor an error.
  return result;
}

TEST(ReadIniText, ReadsSectionsKeysAndComments) {
  // An ODBC connection string holding colons, braces, '=' and ';' with no blank before them, so
  // none of it may be cut off as a separator or a comment.
  const std::string long_value = "odbc:Driver={Oracle in instantclient_19};Dbq=(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)"
                                 "(HOST=campaign-db.example.internal)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=CAMPAIGN)"
                                 "(SERVER=DEDICATED)));Uid=dailyfill;Pwd=after-two-hundred";
  // Guards the case that reads a line over 200 bytes whole: if this value shrank below that, the
  // case would test nothing.
  ASSERT_GT(long_value.size(), 200u);
  // Each row pairs a text with the exact output Read gives for it, the error line included.
  const struct {
    const char* name;
    std::string text;
    std::string read;
  } cases[] = {
      {"empty text", "", ""},
      {"blanks and comments only", "\n  \t\n; comment\n# comment\n   ; indented comment\n", ""},
      {"key = value", "[a]\nk = v\n", "2:a.k=v\n"},
      {"key: value", "[a]\nk: v\n", "2:a.k=v\n"},
      {"the first separator splits", "[a]\nk = odbc:DSN=x\nm: c:\\dir\n", "2:a.k=odbc:DSN=x\n3:a.m=c:\\dir\n"},
      {"no blanks around the separator", "[a]\nk=v\n", "2:a.k=v\n"},
      {"blanks and tabs trimmed", " [a] \n\t k \t=\t v w \t\n", "2:a.k=v w\n"},
      {"CR LF line ends", "[a]\r\nk = v\r\nm = w", "2:a.k=v\n3:a.m=w\n"},
      {"no line end at the end", "[a]\nk = v", "2:a.k=v\n"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[a]\nk = v\n", "2:a.k=v\n"},
      {"comment after a blank", "[a] ; the first\nk = v ; why\nm = v\t;why\n", "2:a.k=v\n3:a.m=v\n"},
      {"';' without a blank before it is text", "[a]\nk = Driver=x;Pwd=p;Dbq=y\nm =;v\n",
       "2:a.k=Driver=x;Pwd=p;Dbq=y\n3:a.m=;v\n"},
      {"';' inside an ODBC braced value is text", "[a]\nk = odbc:Pwd={se ;cret};Uid=u ; c\n",
       "2:a.k=odbc:Pwd={se ;cret};Uid=u\n"},
      {"'}}' inside braces is a literal '}'", "[a]\nk = Pwd={a}} ;b} ; c\n", "2:a.k=Pwd={a}} ;b}\n"},
      {"a brace not after '=' opens no value", "[a]\nk = x {y ; c\n", "2:a.k=x {y\n"},
      {"'#' inside a value is text", "[a]\nk = v # w\n", "2:a.k=v # w\n"},
      {"empty value", "[a]\nk =\nm = ; nothing\n", "2:a.k=\n3:a.m=\n"},
      {"an indented line is a key of its own", "[a]\nk = v\n  m = w\n", "2:a.k=v\n3:a.m=w\n"},
      {"a line longer than 200 bytes is read whole", "[a]\nk = " + long_value + "\n",
       "2:a.k=" + long_value + "\n"},
      {"the same key in two sections", "[a]\nk = 1\n[b]\nk = 2\n", "2:a.k=1\n4:b.k=2\n"},
      {"an empty known section", "[a]\n[b]\nk = v\n", "3:b.k=v\n"},
      {"a comment after the section's ']'", "[a]# x\n[b];y\n", ""},
      {"a key written twice", "[a]\nk = 1\n\nk = 2\n", "2:a.k=1\nerror 4: key 'k' written twice in [a] (first on line 2)"},
      {"keys differ in case", "[a]\nk = 1\nK = 2\n", "2:a.k=1\n3:a.K=2\n"},
      {"a section written twice", "[a]\nk = 1\n[b]\n[a]\nm = 2\n",
       "2:a.k=1\nerror 4: section [a] written twice (first on line 1)"},
      {"an unknown section", "[a]\nk = v\n[c]\n", "2:a.k=v\nerror 3: unknown section [c]"},
      {"an empty unknown section at the end", "[a]\n[nothing]", "error 2: unknown section [nothing]"},
      {"sections are matched exactly", "[ a ]\n", "error 1: unknown section [ a ]"},
      {"an empty section name", "[]\n", "error 1: unknown section []"},
      {"an unclosed '['", "[a]\n[b\nk = v\n", "error 2: expected ']' to close the section name"},
      {"']' inside a comment does not close", "[a ; b]\n", "error 1: expected ']' to close the section name"},
      {"text after the ']'", "[a] k = v\n", "error 1: unexpected text after [a]"},
      {"a key before any section", "k = v\n[a]\n", "error 1: key 'k' stands before any [section]"},
      {"a line without a separator", "[a]\nk v\n", "error 2: expected [section] or key = value"},
      {"a separator without a key", "[a]\n = v\n", "error 2: expected [section] or key = value"},
      {"a separator inside a comment", "[a]\nk ; = v\n", "error 2: expected [section] or key = value"},
      {"a NUL byte", std::string("[a]\nk = v\0w\n", 12), "error 2: a NUL byte: the file must be UTF-8 text"},
      {"a UTF-16 file", std::string("\xFF\xFE[\0a\0]\0", 8), "error 1: a NUL byte: the file must be UTF-8 text"},
  };
  // A case's name is printed beside any mismatch, so the failing row can be found.
  for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.read) << c.name;
}

}  // namespace
}  // namespace app
