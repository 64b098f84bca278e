// The placeholder generator: reads an interface file and writes the C++ of
// a plug-in that registers exactly that interface, every member a
// placeholder giving the zero of its type. Errors name the file and line as
// a compiler does; on any error nothing is written, and what an earlier run
// wrote is removed, so that no build goes on from a half-right interface.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "interface.h"

namespace {

constexpr int kErrors = 1;
constexpr int kUsage = 2;

constexpr const char* kHelp =
    "usage: placeholder INTERFACE -o DIR [--name NAME]\n"
    "       placeholder --help\n"
    "\n"
    "Reads the interface file INTERFACE and writes DIR/tables.cpp, DIR/classes.h and\n"
    "DIR/plugin.cpp: a plug-in's tables and start routine, each member a placeholder.\n"
    "With --name, the interface's library must be NAME, the file the build makes.\n"
    "Errors are printed as FILE:LINE: message; the exit status is then 1 and no file\n"
    "is written. Usage errors exit with 2.\n";

int usage(const std::string& message) {
    std::cerr << "placeholder: " << message << "\nplaceholder: run with --help for usage\n";
    return kUsage;
}

// Written beside the target and renamed over it: a reader of DIR never sees
// half a file.
bool writeFile(const std::filesystem::path& path, const std::string& text, std::string& error) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::error_code code;
    std::filesystem::rename(temporary, path, code);
    if (code) error = "cannot write " + path.string() + ": " + code.message();
    return !code;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, directory, name;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (arg == "-o" || arg == "--name") {
            if (i + 1 == argc) return usage(arg + " needs a value");
            (arg == "-o" ? directory : name) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else if (!input.empty()) {
            return usage("one interface file at a time");
        } else {
            input = arg;
        }
    }
    if (input.empty()) return usage("no interface file given");
    if (directory.empty()) return usage("no output folder given (-o DIR)");

    const std::filesystem::path dir(directory);
    const std::filesystem::path outputs[] = {dir / "tables.cpp", dir / "classes.h", dir / "plugin.cpp"};
    auto removeOutputs = [&] {
        std::error_code ignored;
        for (const auto& p : outputs) std::filesystem::remove(p, ignored);
    };

    std::ifstream file(input, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (!file) {
        removeOutputs();
        std::cerr << "placeholder: cannot read " << input << '\n';
        return kErrors;
    }
    std::vector<interfaces::Error> errors;
    auto in = interfaces::read(text.str(), errors);
    if (in && !name.empty() && in->library != name) {
        errors.push_back({in->libraryLine, "the library is " + in->library + ", but the build names it " + name});
        in.reset();
    }
    if (!in) {
        removeOutputs();
        for (const interfaces::Error& e : errors) std::cerr << input << ":" << e.line << ": " << e.message << '\n';
        return kErrors;
    }

    const std::string base = std::filesystem::path(input).filename().string();
    interfaces::Sources sources = interfaces::generate(*in, base);
    std::error_code code;
    std::filesystem::create_directories(dir, code);
    std::string error;
    for (auto [path, content] : {std::pair{&outputs[0], &sources.tables}, {&outputs[1], &sources.header},
                                 {&outputs[2], &sources.start}}) {
        if (!writeFile(*path, *content, error)) {
            removeOutputs();
            std::cerr << "placeholder: " << error << '\n';
            return kErrors;
        }
    }
    return 0;
}
