// Runs a fuzz target's entry point over files, without libFuzzer: every
// seed and every saved crash input, as an ordinary test.  Arguments are
// files or directories (every file in them); --prefix P takes the files
// whose path begins with P.  A crash or abort fails the test, as it would
// fail the fuzzer.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

std::string absolute(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

void files_in(const std::string &dir, std::vector<std::string> &out)
{
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string p = dir + "/" + e->d_name;
            struct stat st;
            if (e->d_name[0] != '.' && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                out.push_back(absolute(p));
        }
        closedir(d);
    }
}

}   // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--prefix" && i + 1 < argc) {
            std::string prefix = argv[++i];
            size_t slash = prefix.rfind('/');
            std::string dir = slash == std::string::npos ? "." : prefix.substr(0, slash);
            std::vector<std::string> all;
            files_in(dir, all);
            const std::string want = absolute(dir) + "/" + prefix.substr(slash + 1);
            for (auto &f : all)
                if (f.rfind(want, 0) == 0)
                    files.push_back(f);
            continue;
        }
        struct stat st;
        if (stat(a.c_str(), &st) != 0) {
            std::fprintf(stderr, "replay: %s: no such file or directory\n", a.c_str());
            return 2;
        }
        if (S_ISDIR(st.st_mode))
            files_in(a, files);
        else
            files.push_back(absolute(a));
    }
    std::sort(files.begin(), files.end());
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (const std::string &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("replay %s (%zu bytes)\n", f.c_str(), bytes.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
