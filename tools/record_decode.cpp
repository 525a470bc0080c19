// record-decode: decodes one stored gateway reply (a JSON value on standard input) as a named
// record and prints its multi-line text form.
//
//   record-decode RECORD        one record            (exit 0 text form, 1 decoding error)
//   record-decode list:RECORD   an array of records
//   record-decode --list        the names it knows
// A text on standard input that is not JSON is reported with exit status 1; wrong usage exits 2.
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "records/record_registry.hpp"

namespace {

int usage() {
    std::cerr << "usage: record-decode RECORD | list:RECORD | --list  (one JSON value on standard input)\n";
    return 2;
}

int run(int argc, char** argv) {
    using namespace sdk_core;
    if (argc != 2) return usage();
    std::string_view arg = argv[1];
    if (arg == "--list") {
        for (const auto& record : records::registered_records()) std::cout << record.name << '\n';
        return 0;
    }
    if (arg.starts_with("-")) return usage();
    std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    json value = json::parse(input, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        std::cout << "standard input holds no single JSON value\n";
        return 1;
    }
    auto outcome = records::decode_registered(arg, value);
    if (!outcome) {
        std::cout << outcome.error() << '\n';
        return 1;
    }
    std::cout << *outcome << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "record-decode: " << e.what() << '\n';
        return 1;
    }
}
