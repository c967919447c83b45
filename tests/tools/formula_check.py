"""Checks SymPy formulas against programs run in exact rationals.

Reads a JSON Lines file of cases, each {"name", "step_limit", "instructions":
[[kind, variable, comparison, input, expression, target], ...], "formula": the
SymPy script, "inputs": [...]}. For every input where the rational run ends
without a penalty, the formula at that input (exact rationals) must be its Y.
Prints "checked N values of M programs" or the first mismatch, and exits 1 on
a mismatch.
"""

import json
import re
import sys
import threading
from fractions import Fraction

import sympy

PENALTY = Fraction(9999999)
TOKEN = re.compile(r"[0-9.]+|[xy]|.")


class Penalty(Exception):
    pass


def python_of(expression):
    """The expression as Python over Fractions: x, y and the numbers."""
    out = []
    for token in TOKEN.findall(expression.lower()):
        if token[0].isdigit() or token[0] == ".":
            out.append('F("%s")' % token)
        elif token == "y":
            out.append("F(0)")
        else:
            out.append(token)
    return compile("".join(out), expression, "eval")


def run(instructions, codes, step_limit, x):
    """Y of the program in exact rationals, or Penalty."""
    values = {"W": Fraction(0), "X": Fraction(x), "Y": Fraction(0), "Z": Fraction(0)}
    current, steps = 1, 0
    while 1 <= current <= len(instructions):
        if steps >= step_limit:
            raise Penalty("step limit")
        steps += 1
        kind, variable, comparison, source, _, target = instructions[current - 1]
        try:
            e = eval(codes[current - 1], {"F": Fraction, "x": values[source]})
        except ZeroDivisionError:
            raise Penalty("division by zero")
        if not -PENALTY < e < PENALTY:
            raise Penalty("range")
        if kind == "S":
            values[variable] = e
            current += 1
            continue
        v = values[variable]
        taken = {"=": v == e, ">": v > e, "<": v < e, "!": v != e}.get(comparison, False)
        current = target if taken else current + 1
    return values["Y"]


NAN = object()


def value_of(e, x, known):
    """The SymPy expression at X = x in exact rationals: its tree walked, a
    Piecewise taking its first piece whose condition holds (a piece not taken
    may divide by zero there). NAN for nan; ZeroDivisionError where the value
    divides by zero."""
    if e in known:
        return known[e]
    if e.is_Symbol and e.name == "X":
        result = x
    elif e.is_Rational:
        result = Fraction(int(e.p), int(e.q))
    elif e is sympy.nan:
        result = NAN
    elif e is sympy.true or e is sympy.false:
        result = bool(e)
    elif isinstance(e, sympy.Piecewise):
        result = NAN
        for piece, condition in e.args:
            if value_of(condition, x, known):
                result = value_of(piece, x, known)
                break
    elif isinstance(e, (sympy.And, sympy.Or)):
        # A path's conditions in SymPy's order: one may divide by zero at an X
        # that another, met before it on the path, excludes.
        decisive = isinstance(e, sympy.Or)
        undefined = False
        result = not decisive
        for condition in e.args:
            try:
                if bool(value_of(condition, x, known)) == decisive:
                    result = decisive
                    break
            except ZeroDivisionError:
                undefined = True
        else:
            if undefined:
                raise ZeroDivisionError
    else:
        args = [value_of(a, x, known) for a in e.args]
        if any(a is NAN for a in args):
            result = NAN
        elif e.is_Add:
            result = sum(args, Fraction(0))
        elif e.is_Mul:
            result = Fraction(1)
            for a in args:
                result *= a
        elif e.is_Pow and isinstance(e.exp, sympy.Integer):
            result = args[0] ** int(e.exp)
        elif isinstance(e, sympy.Not):
            result = not args[0]
        else:
            result = RELATIONS[type(e)](*args)
    known[e] = result
    return result


RELATIONS = {sympy.Eq: lambda a, b: a == b, sympy.Ne: lambda a, b: a != b,
             sympy.Lt: lambda a, b: a < b, sympy.Le: lambda a, b: a <= b,
             sympy.Gt: lambda a, b: a > b, sympy.Ge: lambda a, b: a >= b}


def main(path):
    checked = programs = 0
    for line in open(path):
        case = json.loads(line)
        programs += 1
        scope = {}
        exec(case["formula"], scope)
        Y = scope["Y"]
        codes = [python_of(i[4]) for i in case["instructions"]]
        for x in case["inputs"]:
            try:
                expected = run(case["instructions"], codes, case["step_limit"], x)
            except Penalty:
                continue
            try:
                got = value_of(Y, Fraction(x), {})
            except ZeroDivisionError:
                got = "a division by zero"
            if got is NAN or got != expected:
                print("%s: at X = %s the formula gives %s, the program in rationals %s"
                      % (case["name"], x, got, expected))
                print(case["formula"])
                return 1
            checked += 1
    print("checked %d values of %d programs" % (checked, programs))
    return 0


if __name__ == "__main__":
    # Deep expressions: a deep recursion, on a thread of a large stack.
    sys.setrecursionlimit(200000)
    threading.stack_size(512 * 1024 * 1024)
    status = []
    thread = threading.Thread(target=lambda: status.append(main(sys.argv[1])))
    thread.start()
    thread.join()
    sys.exit(status[0] if status else 2)
