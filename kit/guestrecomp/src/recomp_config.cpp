/*
 * Parses the recompiler's TOML texts into a RecompConfig and refuses malformed input by throwing
 * RecompError. load_recomp_config reads the main file, resolves its paths, collects the patches
 * from that same text and then from an optional hooks file, and parses the symbols file last. The
 * parsers take a text plus an origin string that serves only to prefix messages, so they also work
 * on texts held in memory. Small typed readers turn a missing or mistyped required value into a
 * message that says where it was expected.
 */
#include "kit/guestrecomp/src/recomp_config.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <toml++/toml.h>

#include "kit/guestrecomp/src/recomp_error.h"

namespace guestrecomp {

// The result takes 11 bytes with its terminator, so the buffer has room to spare. Zero padding
// keeps the width fixed: 0x400 becomes "0x00000400".
std::string hex32(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", value);
    return buf;
}

// Plain ASCII ranges keep the answer independent of the locale. "func_80001234" passes; "2d_init",
// "a.b" and the empty string do not.
bool is_c_identifier(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

// Translates the library's parse error into RecompError, so callers handle one exception type and
// still get line and column.
toml::table parse_text(const std::string& text, const std::string& origin) {
    try {
        return toml::parse(text, origin);
    } catch (const toml::parse_error& e) {
        std::ostringstream msg;
        msg << origin << ":" << e.source().begin.line << ":" << e.source().begin.column << ": "
            << e.description();
        throw RecompError(msg.str());
    }
}

// Binary mode keeps the bytes as stored, without newline translation. An empty file yields an
// empty string, not an error; role only words the message.
std::string read_text(const std::filesystem::path& file, const char* role) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw RecompError(std::string("cannot open the ") + role + " " + file.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// TOML integers are signed 64-bit, so an address such as 0x80000400 arrives as a positive number
// and the range test must come before the narrowing cast. An absent key gives an empty view and
// ends in the first throw.
uint32_t u32_of(const toml::node_view<const toml::node>& node, const std::string& what) {
    auto v = node.value<int64_t>();
    if (!v) throw RecompError(what + " is missing or not an integer");
    if (*v < 0 || *v > 0xFFFFFFFFll) throw RecompError(what + " is out of range");
    return static_cast<uint32_t>(*v);
}

std::string string_of(const toml::node_view<const toml::node>& node, const std::string& what) {
    auto v = node.value<std::string>();
    if (!v) throw RecompError(what + " is missing or not a string");
    return *v;
}

// For a bare "full.toml" the base is empty and the result stays relative to the working directory;
// with base "game", "syms.toml" becomes "game/syms.toml".
std::filesystem::path resolve(const std::filesystem::path& base, const std::string& p) {
    std::filesystem::path path(p);
    return path.is_absolute() ? path : base / path;
}

}  // namespace

std::vector<Section> parse_symbols(const std::string& text, const std::string& origin) {
    const toml::table table = parse_text(text, origin);
    const toml::array* sections = table["section"].as_array();
    if (!sections || sections->empty()) throw RecompError(origin + ": no [[section]] entries");
    std::vector<Section> result;
    // Declared outside the section loop, so a function name must be unique across all sections,
    // not just within its own.
    std::set<std::string> names;
    for (size_t s = 0; s < sections->size(); s++) {
        const toml::table* st = (*sections)[s].as_table();
        std::string where = origin + ": section " + std::to_string(s);
        if (!st) throw RecompError(where + " is not a table");
        toml::node_view<const toml::node> sv{st};
        Section sec;
        sec.name = string_of(sv["name"], where + " name");
        sec.rom = u32_of(sv["rom"], where + " rom");
        sec.vram = u32_of(sv["vram"], where + " vram");
        sec.size = u32_of(sv["size"], where + " size");
        if ((sec.vram & 3) || (sec.rom & 3)) throw RecompError(where + " is not word-aligned");
        // The sum is taken in 64 bits because it would wrap in 32. A section may end exactly at
        // the top: 0xFFFFF000 + 0x1000 equals the limit and passes.
        if (uint64_t(sec.vram) + sec.size > 0x100000000ull) throw RecompError(where + " wraps around the address space");
        const toml::array* funcs = st->get_as<toml::array>("functions");
        if (!funcs) throw RecompError(where + " has no functions array");
        for (size_t f = 0; f < funcs->size(); f++) {
            const toml::table* ft = (*funcs)[f].as_table();
            std::string fwhere = where + " function " + std::to_string(f);
            if (!ft) throw RecompError(fwhere + " is not a table");
            toml::node_view<const toml::node> fv{ft};
            GuestFunction fn;
            fn.name = string_of(fv["name"], fwhere + " name");
            fn.vram = u32_of(fv["vram"], fwhere + " vram");
            fn.size = u32_of(fv["size"], fwhere + " size");
            // From here on messages identify the function by name instead of by its index.
            fwhere = origin + ": function " + fn.name;
            if (!is_c_identifier(fn.name)) throw RecompError(fwhere + ": the name is not a C identifier");
            if (!names.insert(fn.name).second) throw RecompError(fwhere + ": the name is used twice");
            if ((fn.vram & 3) || (fn.size & 3) || fn.size == 0)
                throw RecompError(fwhere + ": address and size must be non-zero multiples of 4");
            // Ends are exclusive: in a section at 0x80001000 of size 0x100, a function at
            // 0x800010F0 may have size 0x10 but not 0x14.
            if (fn.vram < sec.vram || uint64_t(fn.vram) + fn.size > uint64_t(sec.vram) + sec.size)
                throw RecompError(fwhere + " at " + hex32(fn.vram) + " lies outside its section");
            sec.functions.push_back(fn);
        }
        // The input may list functions in any order. Sorting establishes the order the header
        // promises, and the overlap check below relies on it because it compares neighbours only:
        // 0x80001000 with size 0x10 collides with a successor at 0x80001008.
        std::sort(sec.functions.begin(), sec.functions.end(),
                  [](const GuestFunction& a, const GuestFunction& b) { return a.vram < b.vram; });
        for (size_t f = 1; f < sec.functions.size(); f++) {
            const GuestFunction& prev = sec.functions[f - 1];
            if (prev.vram + prev.size > sec.functions[f].vram)
                throw RecompError(origin + ": functions " + prev.name + " and " + sec.functions[f].name + " overlap");
        }
        result.push_back(std::move(sec));
    }
    return result;
}

// Adds to config without clearing it, so calls on several texts accumulate: repeated ignored names
// merge in the set, while hooks keep their order and duplicates. Entries added before a throw
// remain in config.
void parse_patches(const std::string& text, const std::string& origin, RecompConfig& config) {
    const toml::table table = parse_text(text, origin);
    const toml::table* patches = table["patches"].as_table();
    // Patches are optional; a text without a [patches] table leaves config untouched.
    if (!patches) return;
    if (const toml::node* ign = patches->get("ignored")) {
        const toml::array* arr = ign->as_array();
        if (!arr) throw RecompError(origin + ": patches.ignored is not an array");
        for (const toml::node& n : *arr) {
            auto name = n.value<std::string>();
            if (!name) throw RecompError(origin + ": patches.ignored holds a non-string");
            config.ignored.insert(*name);
        }
    }
    if (const toml::node* hk = patches->get("hook")) {
        const toml::array* arr = hk->as_array();
        if (!arr) throw RecompError(origin + ": patches.hook is not an array of tables");
        for (size_t i = 0; i < arr->size(); i++) {
            const toml::table* ht = (*arr)[i].as_table();
            std::string where = origin + ": hook " + std::to_string(i);
            if (!ht) throw RecompError(where + " is not a table");
            toml::node_view<const toml::node> hv{ht};
            Hook h;
            h.func = string_of(hv["func"], where + " func");
            // Only the 32-bit range is checked here; neither the address nor the function name is
            // compared with the symbols.
            h.before_vram = u32_of(hv["before_vram"], where + " before_vram");
            h.text = string_of(hv["text"], where + " text");
            config.hooks.push_back(std::move(h));
        }
    }
}

RecompConfig load_recomp_config(const std::filesystem::path& config_file) {
    const std::string origin = config_file.string();
    const std::string text = read_text(config_file, "configuration");
    const toml::table table = parse_text(text, origin);
    const std::filesystem::path base = config_file.parent_path();

    const toml::table* input = table["input"].as_table();
    if (!input) throw RecompError(origin + ": no [input] table");
    // The view and the input pointer refer into table, which must therefore outlive them.
    toml::node_view<const toml::node> in{input};
    RecompConfig config;
    config.symbols_file = resolve(base, string_of(in["symbols_file_path"], origin + ": input.symbols_file_path"));
    config.rom_file = resolve(base, string_of(in["rom_file_path"], origin + ": input.rom_file_path"));
    config.output_dir = resolve(base, string_of(in["output_func_path"], origin + ": input.output_func_path"));
    if (auto inc = in["recomp_include"].value<std::string>()) config.include_text = *inc;
    // Tests for the key's presence, not its value: an absent key leaves the optional empty, while
    // a present one must be a valid 32-bit number, and 0 counts as set.
    if (in["entrypoint"]) config.entrypoint = u32_of(in["entrypoint"], origin + ": input.entrypoint");

    // The main file's own patches go in first, so its hooks precede those of the hooks file.
    parse_patches(text, origin, config);
    if (auto hooks_file = in["hooks_file_path"].value<std::string>()) {
        const std::filesystem::path hp = resolve(base, *hooks_file);
        parse_patches(read_text(hp, "hooks file"), hp.string(), config);
    }
    config.sections = parse_symbols(read_text(config.symbols_file, "symbols file"), config.symbols_file.string());
    return config;
}

}  // namespace guestrecomp
