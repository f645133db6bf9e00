# Entry points for building and checking. The README's two commands call
# these through scripts/main-job.sh and scripts/test-all.sh.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
WIN_TOOLCHAIN := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake

.PHONY: all dist sign test test-native test-win bench-match bench-files bench-precision bench-sunucu fuzz fuzz-smoke format tidy clean

all: dist

build/native/build.ninja:
	cmake -S . -B build/native $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DOSTRIVA_SANITIZE=ON
# The Windows build's console test under Wine talks to the native build's
# reference server (the server is native only).
HOST_SUNUCU := $(CURDIR)/build/native/tools/sunucu/ostriva-sunucu
build/win/build.ninja:
	cmake -S . -B build/win $(CMAKE_GEN) $(WIN_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release \
	  -DOSTRIVA_HOST_SUNUCU=$(HOST_SUNUCU)
build/release/build.ninja:
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DOSTRIVA_TESTS=OFF
build/bench/build.ninja:
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DOSTRIVA_TESTS=OFF -DOSTRIVA_BENCH=ON

# dist/Ostriva.exe is the Windows program players download; dist/ostriva the
# native build; ostriva-stamp(.exe) writes a server address into a copy;
# ostriva-sunucu is the reference game server (native only).
dist: build/win/build.ninja build/release/build.ninja
	cmake --build build/win -j $(JOBS) --target ostriva ostriva-stamp
	cmake --build build/release -j $(JOBS) --target ostriva ostriva-stamp ostriva-sunucu
	mkdir -p dist
	cp --remove-destination build/win/main/Ostriva.exe build/win/tools/stamp/ostriva-stamp.exe dist/
	cp --remove-destination build/release/main/ostriva build/release/tools/stamp/ostriva-stamp dist/
	cp --remove-destination build/release/tools/sunucu/ostriva-sunucu dist/

# Authenticode (SHA-256) signature on the program players download:
#   make sign SIGN_CERT=cert.pem SIGN_KEY=key.pem [SIGN_TS=http://timestamp.server] [SIGN_PASSFILE=file]
# after make dist. SIGN_FILE names another file to sign.
SIGN_FILE ?= dist/Ostriva.exe
sign:
	SIGN_CERT="$(SIGN_CERT)" SIGN_KEY="$(SIGN_KEY)" SIGN_TS="$(SIGN_TS)" \
	  SIGN_PASSFILE="$(SIGN_PASSFILE)" bash scripts/sign.sh "$(SIGN_FILE)"

test: test-native test-win

test-native: build/native/build.ninja
	cmake --build build/native -j $(JOBS)
	cd build/native && ctest --output-on-failure -j $(JOBS)

test-win: build/win/build.ninja build/native/build.ninja
	cmake --build build/native -j $(JOBS) --target ostriva-sunucu
	cmake --build build/win -j $(JOBS)
	cd build/win && ctest --output-on-failure -j $(JOBS)

bench-match: build/bench/build.ninja
	cmake --build build/bench -j $(JOBS) --target bench_match
	build/bench/internal/sig/bench_match

# The file scan against find and fd over a synthetic drive of 520,000 files
# (built once under build/, then reused); last line scan_ratio_vs_find=...
bench-files: build/bench/build.ninja
	cmake --build build/bench -j $(JOBS) --target bench_files
	bash scripts/bench-files.sh build/bench/internal/scan/bench_files

# The built-in signature list over every file path of the Debian archive and
# a booted Wine prefix (clean names), and over the trace set kept in
# internal/sig/testdata; last line false_positives_weight50=... traces_missed=...
bench-precision: build/bench/build.ninja
	cmake --build build/bench -j $(JOBS) --target bench_precision
	bash scripts/bench-precision.sh build/bench/internal/sig/bench_precision

# The server on loopback: ab's concurrent submissions (all stored, each
# under its own code) and report lookups, then slowhttptest's slow headers
# and slow bodies while another client submits and opens a console page.
# About two minutes; prints submissions_per_s= and lookups_per_s=.
bench-sunucu: build/bench/build.ninja
	cmake --build build/bench -j $(JOBS) --target ostriva-sunucu
	bash scripts/bench-sunucu.sh build/bench/tools/sunucu/ostriva-sunucu

fuzz:
	bash fuzz/run.sh 600

fuzz-smoke:
	bash fuzz/run.sh 0

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

tidy: build/native/build.ninja
	git ls-files '*.cpp' | grep -v '_windows.cpp' | xargs clang-tidy -p build/native --quiet

clean:
	rm -rf build dist
