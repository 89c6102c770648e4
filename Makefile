# tavo3 — the two user commands are `make run` and `make test`.
DATA    ?= daten
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc)
GEN      = -G Ninja

.PHONY: run test build release install deps bench fuzz demo format clean

deps:
	@tools/install-deps.sh

release: deps
	@cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release -DTAVO3_TESTS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

run: release
	@mkdir -p "$(DATA)"
	@cd "$(DATA)" && "$(CURDIR)/build/release/tavo3"

test: deps
	@cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DTAVO3_SANITIZE=ON >/dev/null
	@cmake --build build/test -j $(JOBS)
	@cd build/test && ctest --output-on-failure -j $(JOBS)

install: release
	@DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

bench: deps
	@tools/install-deps.sh libbenchmark-dev time
	@cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DTAVO3_TESTS=OFF -DTAVO3_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@build/bench/bench/tavo3_bench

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

clean:
	@rm -rf build
