"""Nobody but the user who made a cluster reaches it: the local cluster of calibrate and ensemble
demands the credentials made for its run and serves no HTTP unless the dashboard is asked for;
the cluster python/README.md tells how to start by hand leaves nothing unauthenticated on a
network address. Every attack is first shown to work against an unprotected cluster, so that a
refusal means the protection, not a broken attacker."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.request

import pytest

from conftest import ROOT

PYTHON = sys.executable if "python3" in sys.executable else "/usr/bin/python3"
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
START_TIMEOUT = 90

# Run as the attacker: knock at every address, with no credentials over plain TCP and with
# credentials of its own over TLS, and try to run code through the first one (a scheduler).
ATTACK = r'''
import asyncio, json, os, sys
from distributed import Client
from distributed.comm import connect
from distributed.security import Security

async def knock(address, security):
    try:
        comm = await asyncio.wait_for(connect(address, timeout=3, **security.get_connection_args("client")), 6)
    except Exception:
        return "refused"
    try:
        await comm.write({"op": "identity", "reply": True})
        await asyncio.wait_for(comm.read(), 10)
        return "answered"
    except Exception:
        return "refused"
    finally:
        comm.abort()

def run_code(address, security):
    try:
        with Client(address, timeout="3s", security=security) as client:
            return client.submit(os.getuid, pure=False).result(timeout=20)
    except Exception:
        return None

async def knock_all(addresses, own):
    hosts = [address.split("://", 1)[1] for address in addresses]
    knocks = await asyncio.gather(*(knock(scheme + host, security) for host in hosts
                                    for scheme, security in (("tcp://", Security()), ("tls://", own))))
    return {address: knocks[2 * index:2 * index + 2] for index, address in enumerate(addresses)}

own = Security.temporary()
addresses = json.loads(sys.argv[1])
results = asyncio.run(knock_all(addresses, own))
host = addresses[0].split("://", 1)[1]
ran = [run_code("tcp://" + host, Security()), run_code("tls://" + host, own)]
print(json.dumps({"knocks": results, "ran": ran}))
'''

# A local cluster as calibrate and ensemble make it, in a process of its own: prints its
# addresses, then holds the cluster until its stdin closes.
LOCAL_CLUSTER = r'''
import json, sys
from canopia_lab.run import cluster
with cluster.open_client(workers=2, dashboard=sys.argv[1] == "dashboard") as client:
    info = client.scheduler_info()
    addresses = [info["address"]]
    for address, worker in info["workers"].items():
        addresses += [address, worker["nanny"]]
    print(json.dumps(addresses), flush=True)
    sys.stdin.read()
'''


def _switchable():
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return False
    probe = subprocess.run(NOBODY + [PYTHON, "-c", "import os, distributed; print(os.getuid())"],
                           capture_output=True, text=True, cwd="/", timeout=60)
    return probe.returncode == 0 and probe.stdout.strip() == "65534"


ATTACKERS = {
    "this user without the run's credentials": [],
    "another user of the machine": NOBODY,
}


def _attack(attacker, addresses):
    if attacker and not _switchable():
        pytest.skip("cannot run a process as another user here (needs root and setpriv)")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": "/nonexistent", "DASK_CONFIG": "/nonexistent"}
    result = subprocess.run(attacker + [PYTHON, "-c", ATTACK, json.dumps(addresses)], capture_output=True,
                            text=True, cwd="/", env=env, timeout=240)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout.strip().splitlines()[-1])


def _descendants(pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stream:
                    parents[int(entry)] = int(stream.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
    found, todo = {pid}, [pid]
    while todo:
        parent = todo.pop()
        children = [child for child, ppid in parents.items() if ppid == parent and child not in found]
        found.update(children)
        todo.extend(children)
    return found


def _address(hex_address, family):
    host, port = hex_address.split(":")
    raw = bytes.fromhex(host)
    # The kernel prints each 32-bit word in the machine's order.
    raw = b"".join(raw[index:index + 4][::-1] for index in range(0, len(raw), 4))
    return socket.inet_ntop(family, raw), int(port, 16)


def listening(pid):
    """{(ip, port)} of every listening TCP socket of the process and its descendants."""
    inodes = set()
    for member in _descendants(pid):
        try:
            for fd in os.listdir(f"/proc/{member}/fd"):
                link = os.readlink(f"/proc/{member}/fd/{fd}")
                if link.startswith("socket:["):
                    inodes.add(link[8:-1])
        except OSError:
            continue
    found = set()
    for table, family in (("/proc/net/tcp", socket.AF_INET), ("/proc/net/tcp6", socket.AF_INET6)):
        with open(table) as stream:
            for line in stream.readlines()[1:]:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:
                    found.add(_address(fields[1], family))
    return found


def _host_port(address):
    host, port = address.split("://", 1)[1].rsplit(":", 1)
    return host.strip("[]"), int(port)


class LocalCluster:
    def __init__(self, tmp_path, mode):
        self.stderr = tmp_path / f"cluster-{mode}.err"
        env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))
        self.process = subprocess.Popen([PYTHON, "-c", LOCAL_CLUSTER, mode], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=open(self.stderr, "w"), text=True,
                                        env=env, cwd=tmp_path, start_new_session=True)
        line = self.process.stdout.readline()
        assert line, self.stderr.read_text()
        self.addresses = json.loads(line)

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


@pytest.fixture(scope="module")
def quiet_cluster(tmp_path_factory):
    cluster = LocalCluster(tmp_path_factory.mktemp("quiet"), "quiet")
    yield cluster
    cluster.close()


@pytest.fixture(scope="module")
def open_cluster_addresses():
    """The addresses of an unprotected cluster (plain TCP, as Dask makes one by default)."""
    from distributed import Client, LocalCluster as DaskCluster

    with DaskCluster(n_workers=1, processes=False, protocol="tcp://", host="127.0.0.1", dashboard_address=None,
                     scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}) as cluster, Client(cluster) as client:
        info = client.scheduler_info()
        yield [info["address"], *info["workers"]]


@pytest.mark.parametrize("attacker", ATTACKERS.values(), ids=ATTACKERS.keys())
def test_nobody_without_the_run_credentials_reaches_the_local_cluster(attacker, quiet_cluster,
                                                                      open_cluster_addresses):
    # The attack works against a cluster without authentication: it runs code there.
    control = _attack(attacker, open_cluster_addresses)
    assert control["ran"][0] is not None and "answered" in control["knocks"][open_cluster_addresses[0]]
    result = _attack(attacker, quiet_cluster.addresses)
    assert len(result["knocks"]) == 5     # the scheduler, and each of two workers and their nannies
    assert result["ran"] == [None, None]
    assert all(knocks == ["refused", "refused"] for knocks in result["knocks"].values()), result
    assert all(address.startswith("tls://127.0.0.1:") for address in quiet_cluster.addresses)


@pytest.mark.parametrize("mode", ["quiet", "dashboard"])
def test_the_local_cluster_serves_http_only_as_its_dashboard_when_asked(mode, quiet_cluster, tmp_path):
    cluster = quiet_cluster if mode == "quiet" else LocalCluster(tmp_path, mode)
    try:
        ports = listening(cluster.process.pid)
        own = {_host_port(address) for address in cluster.addresses}
        assert own <= ports
        extra = ports - own
        if mode == "quiet":
            assert extra == set()
            assert "dashboard" not in cluster.stderr.read_text()
            return
        note = re.search(r"Dask dashboard at (http://127\.0\.0\.1:(\d+)/\S*)", cluster.stderr.read_text())
        assert note, cluster.stderr.read_text()
        assert "other users of this machine" in cluster.stderr.read_text()
        assert extra == {("127.0.0.1", int(note.group(2)))}
        with urllib.request.urlopen(f"http://127.0.0.1:{note.group(2)}/", timeout=10) as answer:
            assert answer.status == 200
    finally:
        if cluster is not quiet_cluster:
            cluster.close()


# --- the cluster started by hand, as python/README.md shows -----------------------------------

def _recipe():
    """The README's shell lines of the TLS cluster: the credentials, the scheduler, the worker."""
    with open(os.path.join(ROOT, "python", "README.md"), encoding="utf-8") as stream:
        text = stream.read()
    block = text[text.index("    # once: an authority"):text.index("    # wherever calibrate or ensemble runs")]
    commands, current = {}, None
    for line in block.splitlines():
        line = line[4:]
        if line.startswith("# "):
            current = line[2:]
            commands[current] = ""
        elif line:
            commands[current] += line + "\n"
    credentials, scheduler, worker = commands.values()
    return credentials, scheduler, worker


def _machine_address():
    """An address of this machine other than loopback, where the README's HEAD would be; None
    without a network."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.connect(("192.0.2.1", 9))      # no packet is sent: this only picks the route
        except OSError:
            return None
        address = probe.getsockname()[0]
    return None if address.startswith("127.") else address


def _free_port():
    with socket.socket() as probe:
        probe.bind(("", 0))
        return probe.getsockname()[1]


@pytest.fixture(scope="module")
def recipe_cluster(tmp_path_factory):
    from distributed import Client

    from canopia_lab.run.cluster import tls_security

    head = _machine_address()
    if head is None or not shutil.which("openssl") or not shutil.which("dask"):
        pytest.skip("needs a network address, openssl and the dask command")
    folder = tmp_path_factory.mktemp("recipe")
    credentials, scheduler, worker = _recipe()
    subprocess.run(["bash", "-ec", credentials], cwd=folder, check=True, capture_output=True, timeout=120)
    port = str(_free_port())
    processes = []
    for number, command in enumerate((scheduler, worker)):
        command = command.replace("HEAD", head).replace("8786", port).replace("$PWD/python",
                                                                              os.path.join(ROOT, "python"))
        processes.append(subprocess.Popen(["bash", "-ec", command], cwd=folder,
                                          stdin=subprocess.DEVNULL, stdout=open(folder / f"{number}.log", "w"),
                                          stderr=subprocess.STDOUT, start_new_session=True))
    security = tls_security(str(folder / "ca.pem"), str(folder / "client.pem"), str(folder / "client.key"))
    address = f"tls://{head}:{port}"
    try:
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            try:
                with Client(address, timeout="5s", security=security) as client:
                    client.wait_for_workers(2, timeout=max(1, deadline - time.monotonic()))
                    info = client.scheduler_info()
                    break
            except OSError:
                if time.monotonic() > deadline or any(process.poll() is not None for process in processes):
                    raise
                time.sleep(1)
        addresses = [info["address"]]
        for worker_address, details in info["workers"].items():
            addresses += [worker_address, details["nanny"]]
        yield dict(address=address, security=security, addresses=addresses, processes=processes)
    finally:
        for process in processes:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in processes:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def test_the_readme_cluster_serves_only_its_authenticated_protocol(recipe_cluster):
    from distributed import Client

    # The client with the team's certificate runs its work there.
    with Client(recipe_cluster["address"], timeout="10s", security=recipe_cluster["security"]) as client:
        assert client.submit(os.getuid, pure=False).result(timeout=30) == os.getuid()
    # Workers and nannies listen on every interface (they are reached from the head); each port is
    # one of their authenticated ones, none serves HTTP.
    own = {_host_port(address)[1] for address in recipe_cluster["addresses"]}
    ports = set().union(*(listening(process.pid) for process in recipe_cluster["processes"]))
    assert {port for _, port in ports} == own, ports
    result = _attack([], recipe_cluster["addresses"])
    assert result["ran"] == [None, None]
    assert all(knocks == ["refused", "refused"] for knocks in result["knocks"].values()), result


def test_readme_shows_the_same_cluster_commands():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as stream:
        top = stream.read()
    for command in _recipe()[1:]:
        indented = "".join("    " + line + "\n" for line in command.splitlines())
        assert indented in top, command
