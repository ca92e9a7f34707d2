// The command-line grammar shared by the job and compare commands: options with or without a
// value (--name value or --name=value), positional arguments, and "--" ending the options.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace octamotif {

// A command line that cannot be run; the message says which option and value, and what is allowed.
class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

enum class OptionArity { unknown, flag, takes_value };

struct GivenOption {
    std::string name;   // as written before any "=", e.g. "--out"
    std::string value;  // empty for a flag
};

struct SplitCommandLine {
    std::vector<GivenOption> options;  // in command-line order
    std::vector<std::string> positional;
};

// True when -h, --help (or `also`, when given) stands before any "--".
bool asks_for(const std::vector<std::string>& args, const std::vector<std::string>& names);

// Splits args by the arity of each option name. Throws UsageError for an unknown option (the
// message starts with `unknown_prefix`), a missing value, or a value given to a flag.
SplitCommandLine split_command_line(const std::vector<std::string>& args,
                                    const std::function<OptionArity(const std::string&)>& arity,
                                    const std::string& unknown_prefix = "");

}  // namespace octamotif
