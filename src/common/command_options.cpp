#include "common/command_options.h"

#include "text/codepages.h"

#include <cstdio>

namespace {

// The option an argument names and its value when written in the same argument ("--links=FILE").
struct Named {
    const HelpOption* option = nullptr;
    std::optional<std::string_view> value;
};

Named named(std::string_view argument, const std::vector<HelpOption>& table) {
    for (const HelpOption& option : table) {
        for (const std::string& name : option.names) {
            if (name.size() == 1) {
                // "-o FILE", or "-oFILE" for an option that takes a value.
                if (argument.size() < 2 || argument[0] != '-' || argument[1] != name[0])
                    continue;
                if (argument.size() == 2)
                    return {&option, std::nullopt};
                if (!option.valueName.empty() && argument[2] != '-')
                    return {&option, argument.substr(2)};
                continue;
            }
            if (!argument.starts_with("--") || !argument.substr(2).starts_with(name))
                continue;
            const std::string_view rest = argument.substr(2 + name.size());
            if (rest.empty())
                return {&option, std::nullopt};
            if (rest[0] == '=')
                return {&option, rest.substr(1)};
        }
    }
    return {};
}

} // namespace

std::optional<std::string> CommandOptions::value(std::string_view name) const {
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional(found->second);
}

std::variant<CommandOptions, std::string> readCommandOptions(int argc, char** argv,
                                                             const std::vector<HelpOption>& table) {
    CommandOptions read;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const Named given = named(argument, table);
        if (!given.option)
            return (argument.starts_with("-") && argument != "-" ? "unknown option '"
                                                                 : "unexpected argument '") +
                   std::string(argument) + "'";
        const std::string& name = given.option->names.back();
        if (given.option->valueName.empty()) {
            if (given.value)
                return "option '--" + name + "' takes no value";
            read.switches.insert(name); // a switch said twice is still on
            continue;
        }
        std::string value;
        if (given.value)
            value = *given.value;
        else if (i + 1 < argc)
            value = argv[++i];
        else
            return "option '" + std::string(argument) + "' needs a value";
        if (!read.values.emplace(name, std::move(value)).second)
            return "option '--" + name + "' given twice";
    }
    return read;
}

bool namesAnOption(int argc, char** argv, const std::vector<HelpOption>& table) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (named(argument, table).option)
            return true;
    }
    return false;
}

int usageError(std::string_view program, const std::string& reason, int status) {
    const std::string name(program);
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name.c_str(), reason.c_str(),
                 name.c_str());
    return status;
}

std::string terminalText(const Text& text) {
    std::string converted = gb18030ToUtf8(text);
    for (std::size_t at = 0; (at = converted.find("\r\n", at)) != std::string::npos;)
        converted.erase(at, 1);
    return converted;
}
