#!/usr/bin/python3
"""Writes examples/sample_lapping.csv: ten minutes at 100 Hz of a car lapping a 2.6 km circuit.

The logger's columns: time ("YYYY-MM-DD HH:MM:SS.fff", UTC), then
  acc_x acc_y acc_z   specific force, m/s², body axes forward / right / down (-9.81 on z at rest)
  gyr_x gyr_y gyr_z   angular rate, °/s, same axes (gyr_z > 0 turning right)
  mag_x mag_y mag_z   magnetic field, µT, same axes
  gps_lat gps_lng     degrees, gps_alt m, gps_speed_kmh km/h, gps_course ° clockwise from north
  gps_valid           1 with a fix, 0 without
The inertial channels are those of the same path the GPS sees: forward and lateral
accelerations and the yaw rate come from the speed and heading along the track, pitch from its
slope. GPS fixes come at 10 Hz and are held between fixes; the first seconds have no fix.

Usage: tools/make_sample.py [output path]
"""

import os
import sys

import numpy as np

RATE = 100.0
DURATION = 600.0
START = np.datetime64("2024-06-15T09:30:00.000")
LAT0, LON0, ALT0 = 45.0853, 1.2310, 182.0  # a field in the south-west of France
TRACK_LENGTH = 2600.0  # m
G = 9.81
EARTH_FIELD_NED = np.array([22.1, 0.4, 40.3])  # µT
A_LAT, A_ACC, A_BRAKE, V_MAX = 9.0, 3.5, 8.5, 52.0  # m/s², m/s
WAIT_START, NO_FIX = 12.0, 3.0  # s


def track():
    """Arc length, east, north and height of a smooth closed circuit, every 0.5 m."""
    th = np.linspace(0.0, 2 * np.pi, 40001)
    r = 1 + 0.28 * np.cos(2 * th) + 0.12 * np.sin(3 * th + 0.4) + 0.05 * np.cos(5 * th + 0.7)
    x, y = r * np.cos(-th), r * np.sin(-th)  # clockwise
    seg = np.hypot(np.diff(x), np.diff(y))
    scale = TRACK_LENGTH / seg.sum()
    s = np.concatenate([[0.0], np.cumsum(seg)]) * scale
    grid = np.arange(0.0, TRACK_LENGTH, 0.5)
    east = np.interp(grid, s, x * scale)
    north = np.interp(grid, s, y * scale)
    height = 6 * np.sin(2 * np.pi * grid / TRACK_LENGTH) + 2.5 * np.cos(4 * np.pi * grid / TRACK_LENGTH + 1)
    return grid, east - east[0], north - north[0], height


def drive(curvature, ds, laps):
    """Distance, speed and time over the laps: cornering limit, then acceleration and braking
    limits, from a standing start to a stop."""
    n = laps * curvature.size
    s_all = np.arange(n) * ds
    v = np.minimum(V_MAX, np.sqrt(A_LAT / np.maximum(np.abs(np.tile(curvature, laps)), 1e-6)))
    v[0] = 0.0
    for i in range(1, n):
        v[i] = min(v[i], np.sqrt(v[i - 1] ** 2 + 2 * A_ACC * ds))
    v[-1] = 0.0
    for i in range(n - 2, -1, -1):
        v[i] = min(v[i], np.sqrt(v[i + 1] ** 2 + 2 * A_BRAKE * ds))
    t_drive = np.concatenate([[0.0], np.cumsum(2 * ds / (v[1:] + v[:-1] + 1e-9))])
    return s_all, v, t_drive


def smooth(v, n):
    k = np.ones(n) / n
    return np.convolve(np.pad(v, (n // 2, n - 1 - n // 2), mode="edge"), k, mode="valid")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "examples", "sample_lapping.csv")
    rng = np.random.default_rng(20240615)

    grid, east, north, height = track()
    ds = grid[1] - grid[0]
    # Heading clockwise from north, and its rate per metre, both taken around the closed loop.
    de, dn = np.roll(east, -1) - np.roll(east, 1), np.roll(north, -1) - np.roll(north, 1)
    heading = np.unwrap(np.arctan2(de, dn))
    turn = 2 * np.pi * np.round((heading[-1] - heading[0]) / (2 * np.pi))
    step = np.diff(np.concatenate([heading, [heading[0] + turn]]))
    curvature = np.convolve(np.concatenate([step[-20:], step, step[:20]]) / ds, np.ones(41) / 41, "valid")

    # As many laps as fit, leaving a short stop at the end.
    laps = 1
    while WAIT_START + drive(curvature, ds, laps + 1)[2][-1] < DURATION - 15:
        laps += 1
    s_all, v, t_drive = drive(curvature, ds, laps)
    n = s_all.size

    # 100 Hz samples: distance along the track over time, standing still before and after.
    t = np.arange(int(DURATION * RATE)) / RATE
    s_t = np.interp(t - WAIT_START, t_drive, s_all, left=0.0, right=s_all[-1])
    s_t = smooth(s_t, 25)
    speed = np.gradient(s_t, 1 / RATE)
    a_long = smooth(np.gradient(speed, 1 / RATE), 15)
    lap_s = np.mod(s_t, TRACK_LENGTH)
    psi = np.interp(s_t, s_all, np.tile(heading, laps) + np.repeat(np.arange(laps), len(grid)) * turn)
    psi_rate = np.gradient(psi, 1 / RATE)
    e_t = np.interp(lap_s, grid, east, period=TRACK_LENGTH)
    n_t = np.interp(lap_s, grid, north, period=TRACK_LENGTH)
    h_t = np.interp(lap_s, grid, height, period=TRACK_LENGTH)
    slope = np.interp(lap_s, grid, (np.roll(height, -1) - np.roll(height, 1)) / (2 * ds),
                      period=TRACK_LENGTH)
    pitch = smooth(np.arctan(slope), 25)
    pitch_rate = np.gradient(pitch, 1 / RATE)
    a_lat = speed * psi_rate
    a_vert = -speed * pitch_rate  # -v² dθ/ds: pressed down in a dip, light over a crest

    # Accelerometer and gyroscope on a pitched, unrolled body.
    sp, cp = np.sin(pitch), np.cos(pitch)
    moving = np.clip(speed / 10, 0, 1)
    vib = lambda sigma: rng.normal(0, sigma, t.size) * (0.3 + moving)
    acc_x = a_long + G * sp + vib(0.08) + 0.03
    acc_y = a_lat + vib(0.08) - 0.02
    acc_z = a_vert - G * cp + vib(0.15)
    deg = 180 / np.pi
    gyr_x = -psi_rate * sp * deg + rng.normal(0, 0.08, t.size) + 0.15
    gyr_y = pitch_rate * deg + rng.normal(0, 0.08, t.size) - 0.1
    gyr_z = psi_rate * cp * deg + rng.normal(0, 0.08, t.size) + 0.05

    # Magnetometer: the earth's field seen from the body axes.
    sy, cy = np.sin(psi), np.cos(psi)
    bn, be, bd = EARTH_FIELD_NED
    mag_x = cp * (cy * bn + sy * be) - sp * bd + rng.normal(0, 0.25, t.size)
    mag_y = -sy * bn + cy * be + rng.normal(0, 0.25, t.size)
    mag_z = sp * (cy * bn + sy * be) + cp * bd + rng.normal(0, 0.25, t.size)

    # GPS at 10 Hz with a slowly wandering position error, held between fixes.
    fix = np.arange(0, t.size, 10)
    wander = lambda sigma: smooth(np.cumsum(rng.normal(0, sigma, fix.size)), 50)
    err_e, err_n = wander(0.08), wander(0.08)
    m_per_deg_lat = 111132.95 - 559.8 * np.cos(2 * np.radians(LAT0))
    m_per_deg_lon = 111412.84 * np.cos(np.radians(LAT0))
    lat_f = LAT0 + (n_t[fix] + err_n) / m_per_deg_lat
    lon_f = LON0 + (e_t[fix] + err_e) / m_per_deg_lon
    alt_f = ALT0 + h_t[fix] + wander(0.05) + rng.normal(0, 0.3, fix.size)
    ground = speed[fix] * np.cos(pitch[fix])
    spd_f = np.maximum(0.0, ground * 3.6 + rng.normal(0, 0.15, fix.size) * (ground > 0.2))
    course_f = np.mod(np.degrees(psi[fix]) + rng.normal(0, 0.4, fix.size), 360)
    valid_f = (t[fix] >= NO_FIX).astype(int)
    held = np.repeat(np.arange(fix.size), 10)[: t.size]
    gps = [lat_f, lon_f, alt_f, spd_f, course_f]
    gps = [np.where(valid_f == 1, g, 0.0)[held] for g in gps]
    valid = valid_f[held]

    stamps = (START + (t * 1000).round().astype("timedelta64[ms]")).astype(str)
    columns = [
        ("acc_x", acc_x, 2), ("acc_y", acc_y, 2), ("acc_z", acc_z, 2),
        ("gyr_x", gyr_x, 2), ("gyr_y", gyr_y, 2), ("gyr_z", gyr_z, 2),
        ("mag_x", mag_x, 1), ("mag_y", mag_y, 1), ("mag_z", mag_z, 1),
        ("gps_lat", gps[0], 7), ("gps_lng", gps[1], 7), ("gps_alt", gps[2], 1),
        ("gps_speed_kmh", gps[3], 1), ("gps_course", gps[4], 1),
    ]
    text = [np.char.mod(f"%.{d}f", np.round(c, d) + 0.0) for _, c, d in columns]
    lines = ["time," + ",".join(name for name, _, _ in columns) + ",gps_valid"]
    for i in range(t.size):
        lines.append(stamps[i].replace("T", " ") + "," + ",".join(col[i] for col in text) + f",{valid[i]}")
    with open(out, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    lap_time = t_drive[-1] / laps
    print(f"{out}: {t.size} rows, {laps} laps, about {lap_time:.0f} s a lap, "
          f"top speed {speed.max() * 3.6:.0f} km/h, {os.path.getsize(out) / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
