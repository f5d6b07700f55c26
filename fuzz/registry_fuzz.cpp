// The preferences store over a hand-edited (or damaged) file: reads, then
// writes that must read back exactly and must not disturb the other values.
//
// Input: the file's bytes. The value written is taken from the file's last
// line, so it is as arbitrary as the file.
#include <string>

#include "fuzz_input.h"
#include "platform/win/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path file = fuzz::ScratchDir() / "registry.ini";
    fuzz::WriteFile(file, bytes);

    static const char* const kKeys[] = {"Software\\Discreel", "Software\\Discreel\\Settings", "a"};
    static const char* const kNames[] = {"strOutFolder", "cpu_usage", "a", ""};
    for (const char* path : kKeys) {
        if (auto key = RegKey::Open(path, file)) {
            for (const char* name : kNames) {
                key->QueryString(name);
                key->QueryDword(name);
            }
        }
    }

    const std::string path = "Software\\Discreel";
    auto before = RegKey::Open(path, file);
    const std::optional<std::string> otherBefore = before ? before->QueryString("a") : std::nullopt;
    const std::optional<std::uint32_t> otherDwordBefore = before ? before->QueryDword("cpu_usage") : std::nullopt;

    auto key = RegKey::Create(path, file);
    if (!key) return 0;  // a file it cannot safely rewrite
    const std::size_t lastLine = bytes.rfind('\n');
    const std::string value(lastLine == std::string_view::npos ? bytes : bytes.substr(lastLine + 1));
    if (!key->SetString("strOutFolder", value)) fuzz::Fail("a string could not be written");
    if (key->QueryString("strOutFolder") != value) fuzz::Fail("a string does not read back as written");
    const std::uint32_t number = std::uint32_t(size * 2654435761u);
    if (!key->SetDword("width", number)) fuzz::Fail("a number could not be written");
    if (key->QueryDword("width") != number) fuzz::Fail("a number does not read back as written");
    if (key->QueryString("a") != otherBefore) fuzz::Fail("writing one value changed another");
    if (key->QueryDword("cpu_usage") != otherDwordBefore) fuzz::Fail("writing one value changed another number");
    return 0;
}
