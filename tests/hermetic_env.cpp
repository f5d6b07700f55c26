// Every test program runs in a world of its own, set up before main: an empty
// home, configuration folder and data search path, numbers in the C locale,
// and a fixed number of cores for the thread budget. So an installed copy of
// the program (/usr/share/discreel), a user's ~/.config/discreel (their own
// Format.xml, a stored cpu_usage), their language or the machine's size cannot
// change a result. The programs a test starts (discreel-cli) inherit it all.
// The folder goes when the program ends.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class HermeticEnvironment {
  public:
    HermeticEnvironment() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/discreel-env-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("discreel tests: no scratch folder for HOME");
            std::_Exit(2);
        }
        root_ = pattern;
        const std::pair<const char*, const char*> folders[] = {
            {"HOME", "/home"},
            {"XDG_CONFIG_HOME", "/config"},
            {"XDG_DATA_HOME", "/data"},
            {"XDG_CACHE_HOME", "/cache"},
            // Set and empty: unset would mean /usr/local/share:/usr/share.
            {"XDG_DATA_DIRS", "/share"}};
        for (const auto& [name, sub] : folders) {
            const std::string dir = root_ + sub;
            ::mkdir(dir.c_str(), 0700);
            ::setenv(name, dir.c_str(), 1);
        }
        // "%.1f kHz" and "%.3f fps" are formatted by the C library, and Qt sets
        // its locale from the environment.
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::unsetenv("LANGUAGE");
        // Two cores whatever the machine, so that the default budget runs the
        // threaded paths (a converter and an encoder thread of their own) on
        // one core as on sixty-four. Set it beforehand to try another count.
        ::setenv("DISCREEL_CORES", "2", 0);
    }
    ~HermeticEnvironment() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    HermeticEnvironment(const HermeticEnvironment&) = delete;
    HermeticEnvironment& operator=(const HermeticEnvironment&) = delete;

  private:
    std::string root_;
};

const HermeticEnvironment environment;

}  // namespace
