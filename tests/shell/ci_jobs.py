"""Runs the CI jobs of the README's "In CI" section on a checked-out
repository, the way their runners would, and writes a transcript of what
each step did and what the documents it left hold.

    python3 ci_jobs.py README TIDYSCAN_EACH REPOSITORY

Every job installs tidyscan first; that step is passed over and the program
under test stands in for "tidyscan-each" in every command. GitHub Actions:
a step runs when no earlier one failed, or when its "if:" is "always()";
"run:" goes to "bash -e" ("bash --noprofile --norc -eo pipefail" with
"shell: bash"), with $GITHUB_OUTPUT and the "steps.ID.outputs.NAME"
expressions; the checkout is the repository itself, and the SARIF upload
reads its file as JSON. GitLab CI: the "script:" lines run in one "bash -e".
"""

import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

import yaml

# What the build of an install step needs beside a compiler, so that
# --editorconfig is built in: the job fails without it.
BUILD_NEEDS = ('cmake', 'g++', 'pkg-config', 'libeditorconfig-dev')


def installs_what_the_build_needs(script):
    """The install step's apt-get line names every package of BUILD_NEEDS."""
    for line in script.splitlines():
        if 'apt-get install' in line:
            missing = [name for name in BUILD_NEEDS
                       if name not in line.split()]
            if missing:
                raise SystemExit('the install step lacks %s: %r'
                                 % (' '.join(missing), line))
            return
    raise SystemExit('no apt-get install in the install step: %r' % script)


SECTIONS = (
    ('github', 'GitHub Actions: annotations'),
    ('github', 'GitHub Actions: code scanning'),
    ('gitlab', 'GitLab CI: code quality'),
)


def yaml_blocks(readme):
    """The first yaml block under each "### " heading of "## In CI"."""
    blocks = {}
    section = heading = None
    lines = iter(open(readme, encoding='utf-8').read().split('\n'))
    for line in lines:
        if line.startswith('## '):
            section = line[3:]
        elif line.startswith('### '):
            heading = line[4:]
        elif section == 'In CI' and line == '```yaml' and heading not in blocks:
            body = []
            for inner in lines:
                if inner == '```':
                    break
                body.append(inner)
            blocks[heading] = '\n'.join(body) + '\n'
    return blocks


class Runner:
    def __init__(self, each, repository, out):
        self.each = shlex.quote(each)
        self.repository = repository
        self.out = out

    def say(self, text):
        self.out.write(text + '\n')

    def command(self, text):
        return re.sub(r'(?<![\w./-])tidyscan-each(?![\w.-])', self.each, text)

    def run_shell(self, argv, script, env):
        with tempfile.NamedTemporaryFile('w', suffix='.sh', delete=False) as f:
            f.write(script)
        try:
            done = subprocess.run(argv + [f.name], cwd=self.repository,
                                  env=env, capture_output=True)
        finally:
            os.unlink(f.name)
        self.say('  status %d' % done.returncode)
        for label, text in (('stdout', done.stdout), ('stderr', done.stderr)):
            for line in text.decode('utf-8', 'backslashreplace').splitlines():
                self.say('  %s: %s' % (label, line))
        return done.returncode

    def document(self, name):
        """The JSON document NAME in the repository, in one line."""
        path = os.path.join(self.repository, name)
        if not os.path.exists(path):
            self.say('  %s: missing' % name)
            return None
        try:
            with open(path, 'rb') as f:
                return json.load(f)
        except ValueError as e:
            self.say('  %s: not JSON: %s' % (name, e))
            return None

    def github(self, workflow):
        for job_id, job in workflow['jobs'].items():
            self.say('job %s' % job_id)
            permissions = dict(workflow.get('permissions') or {})
            permissions.update(job.get('permissions') or {})
            outputs = {}
            failed = False
            for step in job['steps']:
                label = step.get('name') or step.get('uses')
                condition = step.get('if')
                if failed and condition != 'always()':
                    self.say('step %s: not run' % label)
                    continue
                if label == 'Install tidyscan':
                    installs_what_the_build_needs(step['run'])
                    continue
                if 'uses' in step:
                    failed |= not self.action(step, label, permissions)
                    continue
                self.say('step %s' % label)
                status = self.github_run(step, outputs)
                if status != 0 and not step.get('continue-on-error'):
                    failed = True
            self.say('job %s: %s' % (job_id, 'failed' if failed else 'passed'))

    def expand(self, text, outputs):
        def value(match):
            step, name = match.group(1), match.group(2)
            return outputs.get(step, {}).get(name, '')

        text = re.sub(r'\$\{\{ *steps\.([\w-]+)\.outputs\.([\w-]+) *\}\}',
                      value, str(text))
        if '${{' in text:
            raise SystemExit('unknown expression in %r' % text)
        return text

    def github_run(self, step, outputs):
        shell = step.get('shell')
        if shell == 'bash':
            argv = ['bash', '--noprofile', '--norc', '-eo', 'pipefail']
        elif shell is None:
            argv = ['bash', '-e']
        else:
            raise SystemExit('shell %r is not emulated' % shell)
        env = dict(os.environ)
        for key, text in (step.get('env') or {}).items():
            env[key] = self.expand(text, outputs)
        with tempfile.NamedTemporaryFile('r', delete=False) as f:
            env['GITHUB_OUTPUT'] = f.name
        try:
            status = self.run_shell(
                argv, self.command(self.expand(step['run'], outputs)), env)
            with open(env['GITHUB_OUTPUT']) as f:
                written = dict(line.split('=', 1)
                               for line in f.read().splitlines() if line)
        finally:
            os.unlink(env['GITHUB_OUTPUT'])
        if 'id' in step:
            outputs[step['id']] = written
        for key in sorted(written):
            self.say('  output %s=%s' % (key, written[key]))
        return status

    def action(self, step, label, permissions):
        name = step['uses'].split('@')[0]
        if name == 'actions/checkout':
            return True
        self.say('step %s (if: %s)' % (label, step.get('if')))
        if name != 'github/codeql-action/upload-sarif':
            raise SystemExit('action %s is not emulated' % name)
        self.say('  security-events: %s' % permissions.get('security-events'))
        sarif = self.document(step['with']['sarif_file'])
        if sarif is None:
            return False
        self.say('  SARIF %s, %d runs' % (sarif['version'], len(sarif['runs'])))
        for run in sarif['runs']:
            for result in run['results']:
                location = result['locations'][0]['physicalLocation']
                self.say('  %s %s line %d' % (
                    result['ruleId'], location['artifactLocation']['uri'],
                    location['region']['startLine']))
        return True

    def gitlab(self, jobs):
        for job_id, job in jobs.items():
            installs_what_the_build_needs('\n'.join(job['before_script']))
            report = job['artifacts']['reports']['codequality']
            self.say('job %s, artifacts when: %s' % (
                job_id, job['artifacts'].get('when')))
            status = self.run_shell(['bash', '-e'], self.command(
                '\n'.join(job['script']) + '\n'), dict(os.environ))
            self.say('job %s: %s' % (job_id, 'failed' if status else 'passed'))
            issues = self.document(report)
            if issues is None:
                continue
            self.say('  code quality report, %d issues' % len(issues))
            for issue in issues:
                self.say('  %s %s %s line %d' % (
                    issue['severity'], issue['check_name'],
                    issue['location']['path'],
                    issue['location']['lines']['begin']))


def main():
    readme, each, repository = sys.argv[1:]
    blocks = yaml_blocks(readme)
    runner = Runner(each, repository, sys.stdout)
    for kind, heading in SECTIONS:
        runner.say('== %s' % heading)
        if heading not in blocks:
            runner.say('no yaml block')
            continue
        parsed = yaml.safe_load(blocks[heading])
        getattr(runner, kind)(parsed)


if __name__ == '__main__':
    main()
