#pragma once

#include <juce_core/juce_core.h>

// Comma-separated text as RFC 4180 has it and spreadsheets open it: UTF-8, a line per row ended
// by CRLF, a field in double quotes when it holds a comma, a quote, a line break or leading or
// trailing spaces (a quote inside doubled). Written by hand: the framework has no CSV writer, and
// one this small needs no library. Plain functions: any thread.
//
// A spreadsheet takes a cell that begins with '=', '+', '-' or '@' (also after spaces, tabs or
// line breaks) as a formula: a take's note or marker label could then run one. Such a field gets
// a leading apostrophe, the mark spreadsheets read as "text, not a formula" (the text itself is
// kept whole after it). The numbers the report writes are never negative: none is touched.

// One field as it goes between the commas.
juce::String csvField (const juce::String& text);

// One row: its fields as csvField writes them, joined by commas, and CRLF.
juce::String csvRow (const juce::StringArray& fields);
