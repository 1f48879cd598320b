/* The INI reader of the Windows build, behind Debian's <ini.h> (package libinih-dev). Debian's
   source of that library cannot be fetched here, so this file parses as Debian's build of it
   does, with the same defaults: [section] headers, "name = value" or "name: value", comments at
   the start of a line with ';' or '#', inline comments after a blank with ';' (not on
   continuation lines), indented lines continuing the previous value, a UTF-8 BOM skipped, at most
   199 characters a line, and the number of the first line in error returned after the whole
   file is read. */

#include <ini.h>

#include <ctype.h>
#include <stdbool.h>
#include <string.h>

bool ini_allow_multiline = INI_ALLOW_MULTILINE;
bool ini_allow_bom = INI_ALLOW_BOM;
char* ini_start_comment_prefixes = INI_START_COMMENT_PREFIXES;
bool ini_allow_inline_comments = INI_ALLOW_INLINE_COMMENTS;
char* ini_inline_comment_prefixes = INI_INLINE_COMMENT_PREFIXES;
bool ini_use_stack = INI_USE_STACK;
int ini_max_line = INI_MAX_LINE;
bool ini_allow_realloc = INI_ALLOW_REALLOC;
int ini_initial_alloc = INI_INITIAL_ALLOC;
bool ini_stop_on_first_error = INI_STOP_ON_FIRST_ERROR;
bool ini_allow_no_value = INI_ALLOW_NO_VALUE;

enum { kMaxSection = 50, kMaxName = 50 };

/* Strips trailing white space in place. */
static char* rstrip(char* s) {
  char* p = s + strlen(s);
  while (p > s && isspace((unsigned char)p[-1])) *--p = '\0';
  return s;
}

static char* lskip(char* s) {
  while (*s && isspace((unsigned char)*s)) s++;
  return s;
}

/* The first of `chars` (any when NULL) or of an inline comment after white space, or the end. */
static char* find_chars_or_comment(char* s, const char* chars) {
  bool was_space = false;
  while (*s && (!chars || !strchr(chars, *s)) &&
         !(ini_allow_inline_comments && was_space && strchr(ini_inline_comment_prefixes, *s))) {
    was_space = isspace((unsigned char)*s) != 0;
    s++;
  }
  return s;
}

/* Copies at most size - 1 characters and always terminates. */
static void copy_text(char* to, const char* from, size_t size) {
  size_t length = strlen(from);
  if (length >= size) length = size - 1;
  memcpy(to, from, length);
  to[length] = '\0';
}

static void strip_inline_comment(char* value) {
  if (!ini_allow_inline_comments) return;
  char* end = find_chars_or_comment(value, NULL);
  if (*end) *end = '\0';
}

int ini_parse_stream(ini_reader reader, void* stream, ini_handler handler, void* user) {
  char line[INI_MAX_LINE];
  char section[kMaxSection] = "";
  char prev_name[kMaxName] = "";
  int lineno = 0;
  int error = 0;

  while (reader(line, INI_MAX_LINE, stream) != NULL) {
    lineno++;
    char* start = line;
    if (ini_allow_bom && lineno == 1 && (unsigned char)start[0] == 0xEF && (unsigned char)start[1] == 0xBB &&
        (unsigned char)start[2] == 0xBF) {
      start += 3;
    }
    start = lskip(rstrip(start));

    if (*start && strchr(ini_start_comment_prefixes, *start)) {
      /* a comment line */
    } else if (ini_allow_multiline && *prev_name && *start && start > line) {
      /* An indented line continues the value of the previous name, inline comment and all. */
      if (!handler(user, section, prev_name, start) && !error) error = lineno;
    } else if (*start == '[') {
      char* end = find_chars_or_comment(start + 1, "]");
      if (*end == ']') {
        *end = '\0';
        copy_text(section, start + 1, sizeof section);
        *prev_name = '\0';
      } else if (!error) {
        error = lineno;
      }
    } else if (*start) {
      char* end = find_chars_or_comment(start, "=:");
      if (*end == '=' || *end == ':') {
        *end = '\0';
        char* name = rstrip(start);
        char* value = end + 1;
        strip_inline_comment(value);
        value = lskip(value);
        rstrip(value);
        copy_text(prev_name, name, sizeof prev_name);
        if (!handler(user, section, name, value) && !error) error = lineno;
      } else if (!error) {
        error = lineno;
      }
    }

    if (ini_stop_on_first_error && error) break;
  }
  return error;
}

int ini_parse_file(FILE* file, ini_handler handler, void* user) {
  return ini_parse_stream((ini_reader)fgets, file, handler, user);
}

int ini_parse(const char* filename, ini_handler handler, void* user) {
  FILE* file = fopen(filename, "r");
  if (!file) return -1;
  const int error = ini_parse_file(file, handler, user);
  fclose(file);
  return error;
}

/* Hands out the lines of a string as fgets would. */
struct string_reader {
  const char* next;
  size_t left;
};

static char* read_string_line(char* str, int num, void* stream) {
  struct string_reader* reader = (struct string_reader*)stream;
  if (reader->left == 0 || num < 2) return NULL;
  char* out = str;
  while (num > 1 && reader->left > 0) {
    const char c = *reader->next++;
    reader->left--;
    *out++ = c;
    num--;
    if (c == '\n') break;
  }
  *out = '\0';
  return str;
}

int ini_parse_string(const char* string, ini_handler handler, void* user) {
  struct string_reader reader = {string, strlen(string)};
  return ini_parse_stream(read_string_line, &reader, handler, user);
}
