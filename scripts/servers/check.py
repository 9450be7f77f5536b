"""Runs the cases of scripts/check-servers in the present network. See there for the arguments."""

import concurrent.futures
import dataclasses
import fcntl
import os
import pathlib
import random
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time

import certificates
from programs import Programs
from service import Service

PROJECT = pathlib.Path(__file__).resolve().parents[2]
TOOLS = {"dynamic": PROJECT / "build/release/tests/tool/Orvane.framework/run",
         "portable": PROJECT / "build/portable/tests/tool/Orvane.framework/run"}
INFO = """<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>check</string>
<key>CFBundleVersion</key><string>1</string><key>CFBundleShortVersionString</key><string>1</string>
<key>CFBundleDisplayName</key><string>Check</string></dict></plist>"""
SMALL, LARGE = 300_000, 8_000_000


@dataclasses.dataclass
class Case:
    name: str
    program: str
    url: str
    words: list  # each must be in the output
    status: int = 1
    arrives: bool = False  # whether the service must receive the dSYM
    environment: dict = dataclasses.field(default_factory=dict)
    trusted: bool = True
    size: int = SMALL
    absent: tuple = ()  # must not be in the output


def cases(ports, services):
    def secure(name):
        return f"https://127.0.0.1:{ports[name]}"

    def plain(port):
        return f"http://127.0.0.1:{port}"

    def accepted(name, program, url, **more):
        return Case(name, program, url, ["uploaded statusCode 20"], status=0, arrives=True, **more)

    def rejected(program, status, name=None):
        name = name or f"{program} {status}"
        return Case(name, program, secure(name), [f"could not be uploaded statusCode {status}\n"], size=LARGE,
                    absent=("Error",))

    def refused(name, program, code, *words, url=None, **more):
        return Case(name, program, url or secure(name), ["statusCode 0", f"Code=-{code} ", *words], **more)

    def through(name, variable, **more):
        return {"environment": {variable: plain(ports[name])}, **more}

    proxy = f"the proxy 127.0.0.1:{ports['proxy']} (from https_proxy)"
    service = plain(services["service"])
    nobody = "Check this machine's clock", "SSL_CERT_FILE", "TLS 1.2"
    yield accepted("plain", "nginx", plain(ports["plain"]), size=LARGE)
    for name in ("TLS 1.2, RSA", "TLS 1.3, RSA", "TLS 1.2, ECDSA", "TLS 1.3, ECDSA"):
        yield accepted(name, "nginx", secure(name), size=LARGE)
    yield accepted("unbuffered", "nginx", secure("unbuffered"), size=LARGE)
    yield accepted("IPv6", "nginx", f"http://[::1]:{ports['ipv6']}")
    yield accepted("first address refuses", "nginx", f"https://two-addresses.test:{ports['TLS 1.3, RSA']}")
    yield accepted("chunked and gzip", "nginx", secure("gzip"))
    yield accepted("takes 18 s", "nginx", secure("slow"), size=LARGE)
    yield accepted("Apache, TLS 1.3", "apache2", secure("apache"), size=LARGE)
    yield accepted("100 and 103", "haproxy", secure("interim"))
    yield accepted("CONNECT", "squid", secure("TLS 1.3, RSA"), **through("proxy", "https_proxy", size=LARGE))
    yield accepted("plain proxy", "squid", service, **through("proxy", "http_proxy", size=LARGE))
    yield accepted("password", "squid", secure("TLS 1.3, RSA"),
                   environment={"https_proxy": f"http://builder:p%40ss@127.0.0.1:{ports['password proxy']}"})
    yield accepted("secure proxy", "squid", secure("TLS 1.3, RSA"),
                   environment={"https_proxy": secure("secure proxy")})

    for program, status in (("nginx", 413), ("nginx", 403), ("nginx", 308), ("haproxy", 429), ("haproxy", 403),
                            ("haproxy", 503)):
        yield rejected(program, status)
    yield rejected("apache2", 403, "apache 403")
    yield Case("407, plain", "squid", service, ["could not be uploaded statusCode 407\n"], absent=("Error",),
               **through("password proxy", "http_proxy", size=LARGE))
    yield Case("407, CONNECT", "squid", secure("TLS 1.3, RSA"), ["could not be uploaded statusCode 407\n"],
               absent=("Error",), **through("password proxy", "https_proxy"))
    yield Case("400, no certificate", "nginx", secure("nginx client"), ["could not be uploaded statusCode 400\n"])
    yield Case("400, no TLS", "nginx", plain(ports["TLS 1.3, RSA"]), ["could not be uploaded statusCode 400\n"])

    yield refused("untrusted", "nginx", 1202, "issuer's certificate", url=secure("TLS 1.3, RSA"), trusted=False)
    yield refused("other name", "nginx", 1202, "Check the address", absent=nobody)
    yield refused("expired", "nginx", 1201, "has expired", "clock", absent=nobody[1:])
    yield refused("future", "nginx", 1204, "not yet valid", "clock", absent=nobody[1:])
    yield refused("weak", "nginx", 1202, "too weak", "must replace the certificate", absent=nobody)
    yield refused("no such name", "nginx", 1200, "unrecognized name", absent=nobody)
    yield refused("speaks no TLS", "nginx", 1200, "TLS 1.2 or later", url=secure("plain"))
    # -1004 if the reset arrives before the tool notices that the connection was made, otherwise -1200.
    yield Case("reset", "haproxy", secure("reset"), ["statusCode 0", "Connection reset by peer"], absent=nobody)
    yield refused("apache client", "apache2", 1206, "A client certificate is required by 127.0.0.1", absent=("errno",))
    yield refused("CONNECT refused", "squid", 1004, "was refused by the proxy 127.0.0.1", "(from https_proxy): status 403",
                  url=secure("TLS 1.3, RSA"), **through("strict proxy", "https_proxy"))
    yield refused("CONNECT to nobody", "squid", 1004, f"was refused by {proxy}: status 503", url=secure("down"),
                  **through("proxy", "https_proxy"))
    yield refused("proxy down", "squid", 1004, f"the proxy 127.0.0.1:{ports['down']} (from https_proxy)",
                  "proxy is running", url=secure("TLS 1.3, RSA"), **through("down", "https_proxy"))
    yield refused("untrusted proxy", "squid", 1202,
                  f"certificate of the proxy 127.0.0.1:{ports['untrusted proxy']} (from https_proxy)",
                  url=secure("TLS 1.3, RSA"), environment={"https_proxy": secure("untrusted proxy")})


class Check:
    def __init__(self, scratch, unpacked):
        self.scratch = scratch
        self.certificates = scratch / "certificates"
        self.certificates.mkdir()
        certificates.make(self.certificates)
        self.services = {"service": Service(), "200": Service(status=200), "interim": Service(interim=True),
                         "slow": Service(seconds_per_read=18 / (LARGE / 262144))}
        service_ports = {name: service.port for name, service in self.services.items()}
        self.programs = Programs(unpacked, scratch, self.certificates, service_ports)
        self.cases = list(cases(self.programs.ports, service_ports))

    def run(self, case, tool):
        """Runs one case. Returns what is wrong with it (empty if nothing), and the tool's output."""
        with tempfile.TemporaryDirectory(dir=self.scratch) as folder:
            products = pathlib.Path(folder)
            dwarf = products / "App.app.dSYM/Contents/Resources/DWARF/App"
            dwarf.parent.mkdir(parents=True)
            symbols = random.randbytes(case.size)
            dwarf.write_bytes(symbols)
            (products / "Info.plist").write_text(INFO)
            key = "%040x" % random.getrandbits(160)
            run = subprocess.run([TOOLS[tool], key, "s" * 64], env=self.environment(case, products),
                                 cwd=PROJECT, capture_output=True, timeout=100)
            output = run.stderr.decode()
            faults = [f"exit status {run.returncode}"] if run.returncode != case.status else []
            faults += [f"no '{word}'" for word in case.words if word not in output]
            faults += [f"'{word}'" for word in case.absent if word in output]
            faults += [f"left {path.name}" for path in products.glob("*.zip")]
            arrived = [service.received.pop(key, None) == symbols for service in self.services.values()]
            if any(arrived) != case.arrives:
                faults.append("did not arrive unchanged" if case.arrives else "arrived")
            return faults, output

    def environment(self, case, products):
        return {
            "HOME": str(products), "PATH": "/usr/bin:/bin", "XDG_DATA_DIRS": "/none", "XDG_DATA_HOME": "/none",
            "SRCROOT": str(PROJECT), "BUILT_PRODUCTS_DIR": str(products), "INFOPLIST_PATH": "Info.plist",
            "EXECUTABLE_PATH": "App", "DWARF_DSYM_FOLDER_PATH": str(products), "DWARF_DSYM_FILE_NAME": "App.app.dSYM",
            "PLATFORM_NAME": "iphoneos", "TARGETED_DEVICE_FAMILY": "1", "IPHONEOS_DEPLOYMENT_TARGET": "7.0",
            "CONFIGURATION": "Release", "PRODUCT_NAME": "App", "ORVANE_TEST_API_ENDPOINT": case.url,
            "ORVANE_TEST_SYMBOLS_ENDPOINT": case.url,
            **({"SSL_CERT_FILE": str(self.certificates / "ca.pem")} if case.trusted else {}), **case.environment}

    def chosen(self, words):
        return [case for case in self.cases if case.program not in self.programs.skipped and
                (not words or any(word in f"{case.program} {case.name}" for word in words))]

    def table(self, words):
        chosen = self.chosen(words)
        print(f"{'case':24}{'server':10}{'dynamic':>10}{'portable':>10}")
        failed = 0
        with concurrent.futures.ThreadPoolExecutor(6) as pool:
            # The longest first.
            order = sorted(chosen, key=lambda case: "takes" not in case.name)
            runs = {(case.name, tool): pool.submit(self.run, case, tool) for case in order for tool in TOOLS}
            for case in chosen:
                results = {tool: runs[case.name, tool].result() for tool in TOOLS}
                verdicts = ["wrong" if faults else "ok" for faults, _ in results.values()]
                print(f"{case.name:24}{case.program:10}{verdicts[0]:>10}{verdicts[1]:>10}", flush=True)
                for tool, (faults, output) in results.items():
                    failed += bool(faults)
                    if faults or words:
                        print(f"--- {tool}: {'; '.join(faults) or 'ok'}\n{output.strip()}\n")
        print(f"{2 * len(chosen)} runs, {failed} wrong")
        return failed == 0

    def count_lost_answers(self, count, words):
        """An early rejection is lost if its status is not reported."""
        for case in self.chosen(words):
            if case.size != LARGE or case.status == 0:
                continue
            for tool in TOOLS:
                with concurrent.futures.ThreadPoolExecutor(4) as pool:
                    results = list(pool.map(lambda _, case=case, tool=tool: self.run(case, tool), range(count)))
                lost = [output for faults, output in results if faults]
                print(f"{case.name:24}{tool:10}{len(lost)} of {count} lost", flush=True)
                for line in sorted(set(re.findall(r"Code=.*", "\n".join(lost))))[:3]:
                    print("   ", line)


def prepare_own_network(scratch):
    """Switches the loopback device on and gives a host two addresses, if the process has its own network."""
    if os.environ["OWN_NETWORK"] == "no":
        return False
    up = struct.pack("16sh22x", b"lo", 1)
    with socket.socket() as any_socket:
        fcntl.ioctl(any_socket, 0x8914, up)  # SIOCSIFFLAGS
    hosts = scratch / "hosts"
    hosts.write_text("127.0.0.1 localhost\n127.0.0.2 two-addresses.test\n127.0.0.1 two-addresses.test\n")
    return subprocess.run(["mount", "--bind", hosts, "/etc/hosts"]).returncode == 0


def main():
    unpacked, *arguments = sys.argv[1:]
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as folder:
        scratch = pathlib.Path(folder)
        scratch.chmod(0o755)  # some servers run as another user
        has_own_network = prepare_own_network(scratch)
        check = Check(scratch, unpacked)
        if not has_own_network:
            check.cases = [case for case in check.cases if "two-addresses" not in case.url]
            print("first address refuses: skipped, because it needs root")
        try:
            check.programs.start_all()
            for name, reason in check.programs.skipped.items():
                print(f"{name}: skipped, {reason}")
            if arguments[:1] == ["--lost"]:
                check.count_lost_answers(int(arguments[1]), arguments[2:])
                return 0
            succeeded = check.table(arguments)
        finally:
            check.programs.stop()
    print(f"{time.monotonic() - started:.0f} s")
    return 0 if succeeded else 1


if __name__ == "__main__":
    sys.exit(main())
