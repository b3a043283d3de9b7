#!/usr/bin/env python3
"""Reference network client of the mould monitor's plant link.

Connects to the monitor's local service on 127.0.0.1:8890, acknowledges every
frame ("/back/"), sends a heartbeat ("/heart/") every 20 s, answers the
product-name (14) and reminder (17) requests, reads the live video from the
System V shared-memory slots announced by the memory-info message (9) under
their semaphores, forwards results, alarms, start/stop and summaries to an
MQTT broker when one is configured, and logs everything it receives as JSON
lines.

Settings: client.conf beside this script (INI):

    [mqtt]
    host =              ; empty: no forwarding
    port = 1883
    topic = mouldmonitor
    [log]
    file = cnt_log_client/received.jsonl
    [replies]
    product_names =     ; comma-separated
    [video]
    snapshot_seconds = 5 ; writes cnt_video/slot<N>.pgm (the Y plane)

Only the Python standard library is needed; python3-paho-mqtt is optional.
"""

import configparser
import ctypes
import ctypes.util
import json
import os
import socket
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HOST, PORT = "127.0.0.1", 8890
HEART_SECONDS = 20
MAX_BODY = 16 * 1024 * 1024
FORWARD = {18: "result", 20: "alarm", 15: "alarm", 16: "alarm", 10: "startstop", 7: "summary"}


def now_ms():
    return int(time.time() * 1000)


class Log:
    def __init__(self, path):
        self.path = path if os.path.isabs(path) else os.path.join(HERE, path)
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        self.lock = threading.Lock()

    def write(self, **fields):
        fields.setdefault("utc", now_ms())
        line = json.dumps(fields, ensure_ascii=False)
        with self.lock, open(self.path, "a", encoding="utf-8") as f:
            f.write(line + "\n")


class Mqtt:
    def __init__(self, cfg, log):
        self.client = None
        self.topic = cfg.get("mqtt", "topic", fallback="mouldmonitor")
        host = cfg.get("mqtt", "host", fallback="").strip()
        if not host:
            return
        try:
            import paho.mqtt.client as mqtt
        except ImportError:
            log.write(event="mqtt", error="python3-paho-mqtt is not installed")
            return
        try:
            self.client = mqtt.Client()
            self.client.connect_async(host, cfg.getint("mqtt", "port", fallback=1883))
            self.client.loop_start()
            log.write(event="mqtt", broker=host)
        except Exception as e:  # a broker that is not there must not stop the client
            log.write(event="mqtt", error=str(e))
            self.client = None

    def publish(self, device, kind, body):
        if self.client is not None:
            self.client.publish("%s/%s/%s" % (self.topic, device or "unknown", kind), body, qos=1)


class SysV:
    """shmat/semop through the C library."""

    class SemBuf(ctypes.Structure):
        _fields_ = [("sem_num", ctypes.c_ushort), ("sem_op", ctypes.c_short), ("sem_flg", ctypes.c_short)]

    class TimeSpec(ctypes.Structure):
        _fields_ = [("tv_sec", ctypes.c_long), ("tv_nsec", ctypes.c_long)]

    SHM_RDONLY = 0o10000
    SEM_UNDO = 0x1000

    def __init__(self):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.libc.shmat.restype = ctypes.c_void_p
        self.libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        self.libc.shmdt.argtypes = [ctypes.c_void_p]
        self.libc.semtimedop.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]

    def attach(self, shmid):
        addr = self.libc.shmat(shmid, None, self.SHM_RDONLY)
        return None if addr in (None, ctypes.c_void_p(-1).value) else addr

    def detach(self, addr):
        self.libc.shmdt(addr)

    def step(self, semid, delta, wait_s=1.0):
        op = self.SemBuf(0, delta, self.SEM_UNDO)
        ts = self.TimeSpec(int(wait_s), int((wait_s % 1) * 1e9))
        return self.libc.semtimedop(semid, ctypes.byref(op), 1, ctypes.byref(ts)) == 0


class Video(threading.Thread):
    """Reads each slot's frame under its semaphore, at the announced rate."""

    def __init__(self, log, snapshot_seconds):
        super().__init__(daemon=True)
        self.log, self.snapshot_seconds = log, snapshot_seconds
        self.sysv = SysV()
        self.slots = []
        self.lock = threading.Lock()
        self.frames = {}

    def announce(self, info):
        slots = []
        for e in info.get("memoryinfo", []):
            try:
                slots.append({k: int(e[k]) for k in ("shmid", "semid", "cameraid", "size", "width", "height", "fps")})
            except (KeyError, TypeError, ValueError):
                self.log.write(event="video", error="bad memory-info entry", entry=e)
        with self.lock:
            for s in self.slots:
                if s.get("addr"):
                    self.sysv.detach(s["addr"])
            for s in slots:
                s["addr"] = self.sysv.attach(s["shmid"]) if s["shmid"] >= 0 and s["semid"] >= 0 else None
                s["last_log"] = 0.0
            self.slots = slots
        self.log.write(event="video", slots=[{k: v for k, v in s.items() if k != "addr"} for s in slots])

    def run(self):
        while True:
            with self.lock:
                slots = list(self.slots)
            period = 0.2
            for s in slots:
                period = min(period, 1.0 / max(1, s["fps"]))
                if not s["addr"]:
                    continue
                if not self.sysv.step(s["semid"], -1):
                    continue  # the monitor is writing; next round
                try:
                    data = ctypes.string_at(s["addr"], s["size"])
                finally:
                    self.sysv.step(s["semid"], 1)
                self.frames[s["cameraid"]] = data
                t = time.time()
                if t - s["last_log"] >= self.snapshot_seconds:
                    s["last_log"] = t
                    y = data[: s["width"] * s["height"]]
                    self.snapshot(s, y)
                    sample = y[::97]
                    self.log.write(event="frame", cameraid=s["cameraid"], size=len(data),
                                   mean_y=round(sum(sample) / max(1, len(sample)), 1),
                                   min_y=min(sample, default=0), max_y=max(sample, default=0))
            time.sleep(period)

    def snapshot(self, s, y):
        folder = os.path.join(HERE, "cnt_video")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "slot%d.pgm" % s["cameraid"])
        with open(path + ".tmp", "wb") as f:
            f.write(b"P5\n%d %d\n255\n" % (s["width"], s["height"]) + y)
        os.replace(path + ".tmp", path)


def request(path, body=b"", session=None):
    head = ["POST %s HTTP/1.1" % path, "Host: 127.0.0.1", "Content-Length: %d" % len(body)]
    if session is not None:
        head.insert(1, "SessionId:%d" % session)
    return ("\r\n".join(head) + "\r\n\r\n").encode() + body


class Frames:
    """Splits the byte stream into "<type>:<length>:..!<body>" frames."""

    def __init__(self, log):
        self.buf, self.log = b"", log

    def feed(self, data):
        self.buf += data
        out = []
        while True:
            end = self.buf.find(b":..!")
            if end < 0:
                if len(self.buf) > 64:
                    self.log.write(event="bad-input", error="no frame header", preview=self.buf[:40].decode("latin-1"))
                    self.buf = b""
                return out
            head = self.buf[:end].split(b":")
            try:
                kind, length = int(head[-2]), int(head[-1])
                if len(head) != 2 or length < 0 or length > MAX_BODY:
                    raise ValueError
            except (ValueError, IndexError):
                self.log.write(event="bad-input", error="bad frame header", preview=self.buf[:40].decode("latin-1"))
                self.buf = self.buf[end + 4:]
                continue
            start = end + 4
            if len(self.buf) < start + length:
                return out
            out.append((kind, self.buf[start:start + length]))
            self.buf = self.buf[start + length:]


def main():
    cfg = configparser.ConfigParser(inline_comment_prefixes=(";", "#"))
    cfg.read(os.path.join(HERE, "client.conf"))
    log = Log(cfg.get("log", "file", fallback="cnt_log_client/received.jsonl"))
    mqtt = Mqtt(cfg, log)
    names = [n.strip() for n in cfg.get("replies", "product_names", fallback="").split(",") if n.strip()]
    video = Video(log, cfg.getfloat("video", "snapshot_seconds", fallback=5.0))
    video.start()
    log.write(event="start", pid=os.getpid())
    parent = os.getppid()
    while True:
        if os.getppid() != parent:
            log.write(event="stop", reason="the monitor is gone")
            return
        try:
            sock = socket.create_connection((HOST, PORT), timeout=5)
        except OSError:
            time.sleep(2)
            continue
        log.write(event="connected")
        sock.settimeout(1.0)
        frames, last_heart = Frames(log), 0.0
        try:
            while os.getppid() == parent:
                if time.time() - last_heart >= HEART_SECONDS:
                    sock.sendall(request("/heart/"))
                    last_heart = time.time()
                try:
                    data = sock.recv(65536)
                except socket.timeout:
                    continue
                if not data:
                    break
                for kind, body in frames.feed(data):
                    handle(sock, kind, body, log, mqtt, video, names)
        except OSError as e:
            log.write(event="error", error=str(e))
        sock.close()
        log.write(event="disconnected")
        time.sleep(1)


def handle(sock, kind, body, log, mqtt, video, names):
    text = body.decode("utf-8", errors="replace")
    try:
        parsed = json.loads(text) if text.lstrip().startswith("{") else None
    except ValueError:
        parsed = None
    log.write(event="message", type=kind, length=len(body), body=parsed if parsed is not None else text)
    sock.sendall(request("/back/"))
    if kind == 9 and isinstance(parsed, dict):
        video.announce(parsed)
    elif kind == 14:
        reply = {"result": [{"product_name": n} for n in names]}
        sock.sendall(request("/reply/", json.dumps(reply, ensure_ascii=False).encode(), 14))
    elif kind == 17:
        sock.sendall(request("/reply/", json.dumps({"result": []}).encode(), 17))
    if kind in FORWARD:
        device = parsed.get("device_id") if isinstance(parsed, dict) else None
        if device is None and "device_id=" in text:
            device = text.split("device_id=", 1)[1].split("&", 1)[0]
        mqtt.publish(device, FORWARD[kind], body)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
