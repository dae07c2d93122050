// A build kit of shell-script stand-ins for the recompilers and the compiler, beside a
// program folder, with a separate data folder. The stand-ins write what the real tools
// would (sources, objects, a module file), note how they were called, and fail on request.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "gamemodule/build_paths.h"
#include "test_folder.h"

struct FakeKit {
    std::filesystem::path program;
    std::filesystem::path data;
    gamemodule::BuildPaths paths;

    // The data folder may be given a name of its own (one with awkward characters).
    explicit FakeKit(const TestFolder& folder, const std::string& data_name = "data")
        : program(folder / "program"), data(folder / data_name) {
        paths = gamemodule::make_build_paths(program, data);
        std::filesystem::create_directories(data);
        write_file(paths.setup_dir / "audio_rsp.toml",
                   "# audio\nrom_file_path = 'elsewhere.z64'\noutput_file_path='x.cpp'\ntext_offset = 0x7A180\n");
        write_file(paths.setup_dir / "sdk" / "src" / "game_module_api.cpp", "// sdk\n");
        write_file(paths.import_library, "{ get_function; };\n");
        tool(paths.tools_dir / "GuestRecomp",
             "echo \"GuestRecomp ran in $PWD\"\n"
             "cp \"$1\" \"$KIT/seen_full.toml\"\n"
             "test -f rom.z64 && echo 'rom.z64 is there'\n"
             "test -f \"$KIT/fail_GuestRecomp\" && exit 1\n"
             "mkdir -p generated\n"
             "for n in 0 1 2 10; do echo \"int f$n;\" > generated/funcs_$n.c; done\n"
             "echo > generated/funcs.h; echo > generated/funcs_x.h; echo > generated/lookup.c\n");
        tool(paths.tools_dir / "UcodeRecomp",
             "echo \"UcodeRecomp ran\"\n"
             "cp \"$1\" \"$KIT/seen_audio_rsp.toml\"\n"
             "test -f \"$KIT/fail_UcodeRecomp\" && exit 1\n"
             "echo '// audio' > audio_rsp_generated.cpp\n");
        tool(paths.zig_exe,
             "echo \"$* | $ZIG_GLOBAL_CACHE_DIR | $ZIG_LOCAL_CACHE_DIR\" >> \"$KIT/zig_calls.txt\"\n"
             "out=; src=; prev=\n"
             "for a in \"$@\"; do\n"
             "  [ \"$prev\" = -o ] && out=$a; [ \"$prev\" = -c ] && src=$a; prev=$a\n"
             "done\n"
             "if [ -n \"$src\" ]; then\n"
             "  if [ -f \"$KIT/fail_compile\" ] && [ \"$(basename \"$src\")\" = \"$(cat \"$KIT/fail_compile\")\" ]; then\n"
             "    echo \"$src:1:1: error: this does not compile\"; exit 1\n"
             "  fi\n"
             "  echo \"object of $src\" > \"$out\"\n"
             "else\n"
             "  test -f \"$KIT/fail_link\" && { echo 'ld: link failed'; exit 1; }\n"
             "  echo 'linked module' > \"$out\"\n"
             "fi\n");
    }

    void fail(const std::string& what, const std::string& content = "") const { write_file(program / what, content); }

private:
    void tool(const std::filesystem::path& path, const std::string& body) const {
        write_file(path, "#!/bin/sh\nKIT='" + program.string() + "'\n" + body);
        ::chmod(path.c_str(), 0755);
    }
};
