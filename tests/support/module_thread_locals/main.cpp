// The leak check of an address-sanitizer run beside threads that use a loaded module's
// thread-locals, as hosted plug-ins' threads do. Built only into such runs (cmake/
// VelmoraFolders.cmake): velmora_module_thread_locals MODULE. The same file, built with
// VELMORA_THREAD_LOCALS_MODULE, is that module. Many threads each get the module's small
// dynamic TLS block, some of them 16 bytes into a page, where the runtime's own TLS
// lookup goes wrong unless scripts/test's options turn it off; then the check, made
// while the threads live, crashes ("Tracer caught signal 11") and this program with it.

#ifdef VELMORA_THREAD_LOCALS_MODULE

thread_local char small[8];

extern "C" void velmoraTouchThreadLocal()
{
    small[0] = 1;
}

#else

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

extern "C" void __lsan_do_leak_check();

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    void* module = ::dlopen(argv[1], RTLD_NOW);
    if (module == nullptr) {
        std::fprintf(stderr, "Cannot load %s: %s\n", argv[1], ::dlerror());
        return 1;
    }
    auto* touch = reinterpret_cast<void (*)()>(::dlsym(module, "velmoraTouchThreadLocal"));
    if (touch == nullptr)
        return 1;
    // 300 live blocks: the runtime's allocator puts dozens of them on that offset.
    constexpr int threadCount = 300;
    std::mutex lock;
    std::condition_variable released;
    bool done = false;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back([&] {
            touch();
            ready.fetch_add(1, std::memory_order_acq_rel);
            std::unique_lock<std::mutex> held(lock);
            released.wait(held, [&] { return done; });
        });
    while (ready.load(std::memory_order_acquire) < threadCount)
        std::this_thread::yield();
    __lsan_do_leak_check();
    {
        const std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    released.notify_all();
    for (std::thread& t : threads)
        t.join();
    return 0;
}

#endif
