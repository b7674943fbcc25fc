#pragma once
// Where an exception that escapes a worker's task or a main-loop task goes. The application sets
// the handler (its panic log); until one is set such an exception is dropped and the thread
// goes on.

#include <exception>
#include <source_location>

namespace glimmerfold::platform {

using PanicHandler = void (*)(const std::exception_ptr& error, std::source_location where);

// Any thread; the last handler set wins.
void set_panic_handler(PanicHandler handler);

// Any thread: hands `error` to the handler, with the place that caught it.
void report_panic(const std::exception_ptr& error,
                  std::source_location where = std::source_location::current());

}  // namespace glimmerfold::platform
