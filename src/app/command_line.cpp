/*
 * Turns raw arguments into options and positional arguments without knowing the options
 * themselves: the caller supplies the arity of each name, and values come back as unchecked text.
 * parse_compare_options calls asks_for before the split, so a request for help wins over errors
 * elsewhere on the line.
 */
#include "app/command_line.hpp"

#include <algorithm>

namespace octamotif {

bool asks_for(const std::vector<std::string>& args, const std::vector<std::string>& names) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        // The match ignores the role of an argument: in "--out -h" the -h still asks for help,
        // although the split would take it as a value.
        if (std::find(names.begin(), names.end(), arg) != names.end()) return true;
    }
    return false;
}

SplitCommandLine split_command_line(const std::vector<std::string>& args,
                                    const std::function<OptionArity(const std::string&)>& arity,
                                    const std::string& unknown_prefix) {
    SplitCommandLine split;
    bool options_end = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and stays positional, so it can stand for
        // standard input.
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            split.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionArity kind = arity(name);
        if (kind == OptionArity::unknown) throw UsageError(unknown_prefix + "unknown option '" + name + "'");
        std::string value;
        // A separate value is taken even when it starts with "-": "--out --force" gives --out the
        // value "--force". "--out=" gives an empty value, which the caller has to judge.
        if (kind == OptionArity::takes_value) {
            if (equals != std::string::npos)
                value = arg.substr(equals + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                throw UsageError(name + " needs a value");
        } else if (equals != std::string::npos) {
            throw UsageError(name + " takes no value, got '" + arg.substr(equals + 1) + "'");
        }
        split.options.push_back({name, value});
    }
    return split;
}

}  // namespace octamotif
