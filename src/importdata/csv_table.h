#pragma once
// Reading an uploaded or saved CSV file into a Table.
#include <string_view>

#include "importdata/table.h"
#include "util/result.h"

namespace importdata {

// The delimiter a file's first line asks for: semicolon, comma or tab, ties going to the comma first and
// the semicolon second. Quotes are not taken into account.
char chooseCSVDelimiter(std::string_view firstLine);

// Reads a CSV file into sink: UTF-8 (an optional byte-order mark), or Windows-1252 when it is not valid
// UTF-8; the sink is told which. An error's text is for people; after one, what the sink was given is no
// table to use.
util::Status readCSVTable(std::string_view content, TableSink& sink);

// The whole table of a CSV file.
util::Result<Table> readCSVTable(std::string_view content);

}  // namespace importdata
