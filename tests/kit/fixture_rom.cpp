// Makes a test ROM and the recompiler's configuration from a linked MIPS test program:
//   fixture_rom <image.bin> <nm -n listing> <base> <out dir> [extra patches .toml] [ignored,names]
// The image (text, rodata, data) goes behind a 4 KiB header whose boot address names _start;
// every text symbol becomes a function, named with the prefix "fx_" (so that no name meets
// a host library's), except libultra names, which keep theirs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Reads bytes unchanged, which the image needs. A file that cannot be opened ends the whole
// program with status 1, so callers get contents or do not continue.
static std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) { std::fprintf(stderr, "fixture_rom: cannot read %s\n", path); std::exit(1); }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: fixture_rom image.bin symbols.txt base outdir [patches.toml] [ignored,names]\n");
        return 1;
    }
    std::string image = read_all(argv[1]);
    // The base is read as hexadecimal, with or without 0x. It is the address of the image's first
    // byte and becomes the section's `vram`.
    const uint32_t base = static_cast<uint32_t>(std::stoul(argv[3], nullptr, 16));
    const std::string out = argv[4];
    while (image.size() % 4) image.push_back('\0');

    // Sorted by address, since a function's size is the distance to the next key. `raw_names`
    // keeps every listed symbol, data included, under its unchanged name for the patches to refer
    // to.
    std::map<uint32_t, std::string> functions;
    std::map<std::string, uint32_t> raw_names;
    uint32_t text_end = 0, entry = 0;
    std::istringstream syms(read_all(argv[2]));
    std::string line;
    while (std::getline(syms, line)) {
        std::istringstream ls(line);
        std::string addr, type, name;
        // A line with fewer than three fields is skipped, such as an undefined symbol, which has
        // no address.
        if (!(ls >> addr >> type >> name)) continue;
        const uint32_t a = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
        if (name == "__text_end") text_end = a;
        raw_names[name] = a;
        if (type != "T" && type != "t") continue;
        // Markers such as __text_end are text symbols too, but must not become functions.
        if (name.rfind("__", 0) == 0 && name.find("_end") != std::string::npos) continue;
        // Dots, as in the local name helper.0, are not allowed in a C identifier, and these names
        // end up in generated C code.
        for (char& c : name) if (c == '.') c = '_';
        if (name.rfind("os", 0) != 0 && name.rfind("__os", 0) != 0) name = "fx_" + name;
        if (name == "fx__start") entry = a;
        // When several names share an address the first one listed stays, because emplace does not
        // replace an existing key.
        functions.emplace(a, name);
    }
    if (!text_end || !entry || functions.empty()) {
        std::fprintf(stderr, "fixture_rom: no __text_end, _start or functions in %s\n", argv[2]);
        return 1;
    }

    std::string rom(0x1000, '\0');
    rom[0] = '\x80'; rom[1] = '\x37'; rom[2] = '\x12'; rom[3] = '\x40';
    // The entry address goes into bytes 8 to 11, highest byte first: 0x80000400 becomes 80 00 04
    // 00.
    for (int i = 0; i < 4; i++) rom[8 + i] = static_cast<char>(entry >> (24 - 8 * i));
    rom += image;
    std::ofstream(out + "/rom.z64", std::ios::binary) << rom;

    std::ostringstream st;
    char buf[200];
    // `rom` must equal the header length above, as the image starts right behind it. The size
    // includes the padding to a multiple of four.
    std::snprintf(buf, sizeof buf, "[[section]]\nname=\"fixture\"\nrom=0x1000\nvram=0x%X\nsize=0x%zX\nfunctions=[\n", base, image.size());
    st << buf;
    for (auto it = functions.begin(); it != functions.end(); ++it) {
        auto next = std::next(it);
        // A function reaches to the start of the next one, so padding between them counts as part
        // of the first. The last one has no successor and ends at __text_end.
        const uint32_t end = next == functions.end() ? text_end : next->first;
        std::snprintf(buf, sizeof buf, "{name=\"%s\",vram=0x%X,size=0x%X}%s\n", it->second.c_str(), it->first,
                      end - it->first, next == functions.end() ? "" : ",");
        st << buf;
    }
    st << "]\n";
    std::ofstream(out + "/full.symbols.toml", std::ios::binary) << st.str();

    std::ostringstream cfg;
    cfg << "[input]\nsymbols_file_path='full.symbols.toml'\nrom_file_path='rom.z64'\noutput_func_path='generated'\n"
        << "recomp_include='#include \"kestrune_full.h\"'\n\n"
        << "[patches]\nignored=[";
    // The functions the harness supplies in place of the program's own.
    std::string ignored = argc > 6 ? argv[6] : "fx_sys_write,fx_test_put,fx_test_put64,fx_test_done";
    // For "a,b" the passes start at 0 and 2; the last name ends at the string's length, which
    // moves `at` to 4 and ends the loop.
    for (size_t at = 0; at <= ignored.size();) {
        const size_t comma = std::min(ignored.find(',', at), ignored.size());
        cfg << (at ? "," : "") << '"' << ignored.substr(at, comma - at) << '"';
        at = comma + 1;
    }
    cfg << "]\n\n";
    // An empty fifth argument means no patches, so that ignored names can be given without them.
    // The text follows the ignored list, so keys before its first heading belong to [patches].
    if (argc > 5 && argv[5][0]) {
        // "@symbol+offset@" in the patches stands for that address.
        const std::string patches = read_all(argv[5]);
        for (size_t i = 0; i < patches.size(); i++) {
            if (patches[i] != '@') { cfg << patches[i]; continue; }
            const size_t close = patches.find('@', i + 1);
            const std::string ref = patches.substr(i + 1, close - i - 1);
            const size_t plus = ref.find('+');
            const std::string sym = ref.substr(0, plus);
            // With main at 0x80000500, "@main+0x10@" becomes 0x80000510. Names are looked up
            // without the "fx_" prefix, and an offset may be decimal or hexadecimal. An unknown
            // name ends the program before full.toml is written.
            if (!raw_names.count(sym)) { std::fprintf(stderr, "fixture_rom: unknown symbol %s\n", sym.c_str()); return 1; }
            const uint32_t off = plus == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(ref.substr(plus + 1), nullptr, 0));
            std::snprintf(buf, sizeof buf, "0x%X", raw_names[sym] + off);
            cfg << buf;
            i = close;
        }
    }
    std::ofstream(out + "/full.toml", std::ios::binary) << cfg.str();
    return 0;
}
