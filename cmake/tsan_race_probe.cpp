// Two threads write one counter without a lock. The ThreadSanitizer build runs this as a test
// that must fail: it shows that a data race fails the test command.
#include <thread>

namespace {
int counter = 0;
}

int main()
{
    std::thread other([] {
        for (int i = 0; i < 100000; ++i)
            ++counter;
    });
    for (int i = 0; i < 100000; ++i)
        ++counter;
    other.join();
    return 0;
}
