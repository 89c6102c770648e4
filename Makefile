# tavo3 — the two user commands are `make run` and `make test`.
DATA    ?= daten
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc)
GEN      = -G Ninja

.PHONY: run test build release install deb deps bench fuzz demo format clean

deps:
	@tools/install-deps.sh

release: deps
	@cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release -DTAVO3_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

# tavo3 ends with status 1 after an error line, Alt-C or a signal; one German
# line says so before make reports the status.
run: release
	@mkdir -p "$(DATA)"
	@cd "$(DATA)" && "$(CURDIR)/build/release/tavo3"; status=$$?; \
	if [ $$status -eq 1 ]; then \
	  echo "tavo3 endete vorzeitig: Buchungen bleiben, die Organisationsdaten nicht." >&2; \
	elif [ $$status -ne 0 ]; then \
	  echo "tavo3 endete unerwartet mit dem Rückgabewert $$status." >&2; \
	fi; exit $$status

test: deps
	@cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DTAVO3_SANITIZE=ON >/dev/null
	@cmake --build build/test -j $(JOBS)
	@tools/run-tests.sh build/test $(JOBS)

install: release
	@DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# The Debian package of the release build, in build/, checked by lintian.
deb: release
	@cd build/release && cpack -G DEB -B "$(CURDIR)/build" >/dev/null
	@version=$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt); \
	deb=build/tavo3_$${version}_$$(dpkg --print-architecture).deb; \
	if command -v lintian >/dev/null; then \
	  lintian --allow-root "$$deb" || exit 1; \
	fi; echo "$$deb"

# The suite times the release binaries as a user starts them (see
# docs/performance.md); BENCH_ARGS adds options, e.g. --sizes=1000000,10000000
# or --program old=DIR for a side-by-side run with another build.
bench: release
	@tools/install-deps.sh libbenchmark-dev time openssl
	@cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DTAVO3_TESTS=OFF -DTAVO3_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@build/bench/bench/tavo3_realbench --program tavo3=build/release $(BENCH_ARGS)

fuzz: deps
	@tools/install-deps.sh clang libclang-rt-dev
	@CXX=clang++ cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO3_TESTS=OFF -DTAVO3_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS)
	@tools/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

demo: release
	@rm -rf demo && build/release/tavo3-gen 2000 demo
	@cd demo && "$(CURDIR)/build/release/tavo3"

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

# The tests that open a large table (its passes split over several threads)
# under ThreadSanitizer, run straight from their programs: slowed down this
# much they outlast the ctest time limits of the normal run.
tsan: deps
	@cmake -S . -B build/tsan $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO3_TSAN=ON >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target test_storage test_context
	@cd build/tsan/tests && export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" && \
	  ./test_storage --gtest_filter='LargeTable*:ReadWhole*:FileSeam*' && \
	  ./test_context --gtest_filter='KeyWaitSync*'

tidy: deps
	@tools/run-clang-tidy.sh

clean:
	@rm -rf build
