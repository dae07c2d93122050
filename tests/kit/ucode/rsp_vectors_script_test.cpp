// tests/kit/rsp_vectors.sh as a developer runs it on a file of measured vector-unit results:
// the project's table of the forms the console defines beyond the documentation (the
// function codes without an operation, VNULL, VSAR of any element, control-register indexes
// above 2, LWV, SFV of every element) passes, and an expectation that the translated code
// does not meet is reported by its case and fails the run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace fs = std::filesystem;

namespace {

const std::string table = KIT_SOURCE_DIR "/ucode/measured_forms.json";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

platform::ChildOutput run_script(const std::string& file) {
    std::string error;
    const auto out = platform::run_program_for_output(
        "env", {"KESTRUNE_BUILD_DIR=" KIT_BUILD_DIR, "bash", KIT_SOURCE_DIR "/rsp_vectors.sh", "--jobs", "2", file},
        error);
    EXPECT_TRUE(out) << error;
    return out.value_or(platform::ChildOutput{});
}

nlohmann::json& case_of(nlohmann::json& data, const std::string& group, size_t index) {
    for (auto& g : data["groups"])
        if (g["name"] == group) return g["cases"].at(index);
    throw std::runtime_error("no group " + group);
}

TEST(RspVectorsScript, TheMeasuredFormsPass) {
    const platform::ChildOutput out = run_script(table);
    EXPECT_EQ(out.exit_status, 0) << out.output;
    EXPECT_EQ(lines_of(out.output), std::vector<std::string>{"36 of 36 pass"});
}

TEST(RspVectorsScript, AnUnmetExpectationIsReportedByItsCase) {
    nlohmann::json data = nlohmann::json::parse(std::ifstream(table));
    // VSUT clears vd: expect the old value instead. SFV with element 2 stores zeros: expect
    // one of them to be 0x5A.
    nlohmann::json& vsut = case_of(data, "VSUT", 0);
    vsut["seq"].back()[1]["v"]["2"][0] = 0x1111;
    nlohmann::json& sfv = case_of(data, "SFV", 1);
    ASSERT_EQ(sfv["e"], 2);
    sfv["expect"][1][3] = 0x5A;

    const fs::path file = fs::temp_directory_path() / ("measured_forms_" + std::to_string(getpid()) + ".json");
    std::ofstream(file) << data.dump();
    const platform::ChildOutput out = run_script(file.string());
    fs::remove(file);
    EXPECT_EQ(out.exit_status, 1) << out.output;
    EXPECT_EQ(lines_of(out.output),
              (std::vector<std::string>{
                  "VSUT e=0 vco=00ff vcc=0f33 vce=a9: VSUT V2,V3,V4[e=0]: V2: expected 1111 0000 0000 0000 0000 0000 "
                  "0000 0000, got 0000 0000 0000 0000 0000 0000 0000 0000",
                  "SFV e=2 misalignment=3: memory window +0x10: expected 151c 235a 3138 3f00 4d54 5b00 6970 7700, "
                  "got 151c 2300 3138 3f00 4d54 5b00 6970 7700",
                  "34 of 36 pass"}));
}

}  // namespace
