// Counts every operator new of the test program, so render paths can be
// shown to allocate nothing (the library's own blocks are counted by
// xmalloc_count).
#include <atomic>
#include <cstdlib>
#include <new>

std::atomic<unsigned long> test_new_count{0};

void *operator new(std::size_t n)
{
	test_new_count.fetch_add(1, std::memory_order_relaxed);
	if (void *p = std::malloc(n ? n : 1))
		return p;
	throw std::bad_alloc();
}

void *operator new[](std::size_t n)
{
	return operator new(n);
}

void operator delete(void *p) noexcept
{
	std::free(p);
}

void operator delete[](void *p) noexcept
{
	std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
	std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
	std::free(p);
}
