// The longest input a target takes, handed to libFuzzer as -max_len (unless
// the command line gives one), so that the fuzzer makes no inputs the target
// would leave out, whoever starts it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

inline void limitinputs(int *argc, char ***argv, size_t most) {
    for (int i = 1; i < *argc; i++)
        if (!strncmp((*argv)[i], "-max_len=", 9)) return;
    static std::string flag;
    static std::vector<char *> args;
    flag = "-max_len=" + std::to_string(most);
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, flag.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}
