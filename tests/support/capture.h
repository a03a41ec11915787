// Captures what the printer stream layer writes while a piece of code runs.
#pragma once

#include <functional>
#include <string>

std::string capture_printer_stream(const std::function<void()> &body);

// Formats bytes as "0B 05 1F" for readable failure messages.
std::string hex(const std::string &bytes);
